/*
 * Checks percent decoding, lossy UTF-8 repair, and the two combined. Decoding turns only a percent
 * sign followed by two hex digits, in either case, into one byte, and leaves everything else as
 * written, plus signs included. It may produce NUL and bytes that are not UTF-8. Repair replaces
 * invalid byte runs with the replacement character, written here as its three UTF-8 bytes.
 */
#include "support/percent.hpp"

#include <gtest/gtest.h>

using namespace corvane::support;

TEST(PercentDecode, DecodesOnlyWellFormedEscapes)
{
    struct Case {
        std::string_view input;
        std::string_view bytes;
    };
    // "%%41" shows that a failed escape keeps its percent sign and the scan resumes at the next
    // character, which here begins a valid escape and gives "%A".
    const Case cases[] = {
        { "plugin%3Awindow%7Cinner_size", "plugin:window|inner_size" },
        { "%7c%7C", "||" },
        { "100%", "100%" },
        { "%4", "%4" },
        { "%%41", "%A" },
        { "%G1x", "%G1x" },
        { "a+b", "a+b" },
        { "%00", std::string_view("\0", 1) },
        { "%FF%fe", "\xff\xfe" },
        { "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(percent_decode(c.input), c.bytes);
    }
}

TEST(Utf8Lossy, ReplacesEachMaximalSubpart)
{
    struct Case {
        std::string_view bytes;
        std::string_view text;
    };
    const Case cases[] = {
        { "h\xc3\xa9llo \xe2\x82\xac \xf0\x9f\x92\xa9", "h\xc3\xa9llo \xe2\x82\xac \xf0\x9f\x92\xa9" },
        { "\x80", "\xef\xbf\xbd" },
        { "a\xffz", "a\xef\xbf\xbdz" },
        // A truncated three-byte sequence is one subpart, so one replacement.
        { "\xe2\x82", "\xef\xbf\xbd" },
        { "\xe2\x82z", "\xef\xbf\xbdz" },
        // The byte that breaks a sequence starts the next one.
        { "\xe2\xc3\xa9", "\xef\xbf\xbd\xc3\xa9" },
        // Overlong forms and surrogates fail at their second byte: one replacement per byte.
        { "\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd" },
        { "\xe0\x80\xaf", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },
        { "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },
        // Above U+10FFFF.
        { "\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },
        { "\xf0\x9f\x92", "\xef\xbf\xbd" },
        { "\xf8\x88\x80\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        EXPECT_EQ(utf8_lossy(c.bytes), c.text);
    }
}

TEST(PercentDecodeUtf8Lossy, DecodesThenRepairs)
{
    EXPECT_EQ(percent_decode_utf8_lossy("caf%C3%A9%7Cx"), "caf\xc3\xa9|x");
    // The first escape decodes to one invalid byte and the last two to a truncated sequence at the
    // end; each becomes one replacement.
    EXPECT_EQ(percent_decode_utf8_lossy("a%FFb%E2%82"),
        "a\xef\xbf\xbd"
        "b\xef\xbf\xbd");
}
