#include "support/entropy.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

using corvane::support::fill_random;

TEST(Entropy, FillsLargeAndEmptyBuffers)
{
    EXPECT_TRUE(fill_random({}));

    // Large enough that the kernel may answer in parts; a short read left unlooped would leave
    // the tail zero.
    std::vector<std::byte> buffer(64 * 1024 * 1024 + 13);
    ASSERT_TRUE(fill_random(buffer));
    const auto tail = std::span(buffer).last(4096);
    EXPECT_FALSE(std::all_of(tail.begin(), tail.end(), [](std::byte b) { return b == std::byte { 0 }; }));

    std::vector<std::byte> other(32);
    std::vector<std::byte> again(32);
    ASSERT_TRUE(fill_random(other));
    ASSERT_TRUE(fill_random(again));
    EXPECT_NE(other, again);
}
