/*
 * Checks Z85 encoding and decoding: a fixed vector in both directions, encoding of empty input,
 * rejection of input whose length or characters do not fit, and a round trip of 16 random bytes
 * from fill_random.
 */
#include "support/entropy.hpp"
#include "support/z85.hpp"

#include <array>
#include <gtest/gtest.h>

using namespace corvane::support;

namespace {

// Converts ints to std::byte. The callers pass values in 0..255.
std::vector<std::byte> bytes_of(std::initializer_list<int> values)
{
    std::vector<std::byte> out;
    for (const int v : values)
        out.push_back(static_cast<std::byte>(v));
    return out;
}

}

// Every 4 input bytes become 5 characters, so 8 bytes give 10 characters and empty input gives an
// empty string.
TEST(Z85, EncodesTheReferenceVector)
{
    const auto bytes = bytes_of({ 0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B });
    EXPECT_EQ(z85_encode(bytes).value(), "HelloWorld");
    EXPECT_EQ(z85_decode("HelloWorld").value(), bytes);
    EXPECT_EQ(z85_encode(bytes_of({ 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF })).value(), "00000%nSc0");
    EXPECT_EQ(z85_encode({}).value(), "");
}

// Three bytes are not a whole 4-byte group. "Hell" and "Hello World" have lengths that are not
// multiples of 5. The other texts have length 5 but must still be refused.
TEST(Z85, RejectsBadLengthsAndCharacters)
{
    EXPECT_FALSE(z85_encode(bytes_of({ 1, 2, 3 })));
    for (const std::string_view text : { "Hell", "Hello World", "Hell\"", "Hell o", "%%%%%" }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(z85_decode(text));
    }
}

TEST(Z85, InvokeKeyShapedRoundTrip)
{
    // 16 random bytes make the 20-character key; whatever the bytes, decoding gives them back.
    std::array<std::byte, 16> key {};
    // The test stops here if random filling reports failure.
    ASSERT_TRUE(fill_random(key));
    const auto text = z85_encode(key);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), 20u);
    EXPECT_EQ(z85_decode(*text).value(), std::vector<std::byte>(key.begin(), key.end()));
}
