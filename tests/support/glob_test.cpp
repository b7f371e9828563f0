/*
 * Checks GlobPattern parsing and matching. A table of pattern, text and expected result covers
 * literals, stars, question marks, bracket classes with ranges and negation, and multibyte text,
 * and each parsed pattern must also give back its original text. Further tests list malformed
 * patterns that parse must reject and check that copies and moves still match.
 */
#include "support/glob.hpp"

#include <gtest/gtest.h>
#include <string>

using corvane::support::GlobPattern;

TEST(GlobPattern, MatchesWholeLabels)
{
    struct Case {
        std::string_view pattern;
        std::string_view text;
        bool matches;
    };
    // The cases show that matching is case-sensitive and anchored at both ends, that `?` takes one
    // code point rather than one byte, and that a `]` right after `[` or `[!` is a class member.
    const Case cases[] = {
        { "main", "main", true },
        { "main", "Main", false },
        { "main", "main2", false },
        { "main", "xmain", false },
        { "", "", true },
        { "", "a", false },
        { "*", "", true },
        { "*", "any/thing:at_all", true },
        { "main-*", "main-", true },
        { "main-*", "main-2", true },
        { "main-*", "main", false },
        { "*-view", "a-b-view", true },
        { "a*b*c", "abc", true },
        { "a*b*c", "aXbYbZc", true },
        { "a*b*c", "aXbYc!", false },
        { "?", "", false },
        { "??", "ab", true },
        { "??", "abc", false },
        { "?", "\xc3\xa9", true }, // one code point, two bytes
        { "[abc]", "b", true },
        { "[abc]", "d", false },
        { "[a-z]x", "qx", true },
        { "[a-z]x", "Qx", false },
        { "[!a-z]x", "Qx", true },
        { "[!a-z]x", "qx", false },
        { "[]]", "]", true },
        { "[!]]", "]", false },
        { "[!]]", "a", true },
        { "[a-]", "-", true },
        { "[\xc3\xa0-\xc3\xbf]", "\xc3\xa9", true },
        { "**a", "a", true },
        { "*a*a*a*a*a*a*a*a*b", std::string_view("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + std::string(c.text));
        auto glob = GlobPattern::parse(c.pattern);
        ASSERT_TRUE(glob) << glob.error();
        EXPECT_EQ(glob->matches(c.text), c.matches);
        EXPECT_EQ(glob->text(), c.pattern);
    }
}

TEST(GlobPattern, MalformedPatternsFail)
{
    // Rejected: classes that never close, a class with nothing in it, and a range that runs
    // backwards.
    for (const std::string_view pattern : { "[", "[abc", "main[", "[!", "[]", "[z-a]" }) {
        SCOPED_TRACE(pattern);
        EXPECT_FALSE(GlobPattern::parse(pattern));
    }
}

TEST(GlobPattern, SurvivesCopiesAndMoves)
{
    // Patterns are kept in grant tables and copied around with them.
    auto parsed = GlobPattern::parse("ma[i]n*");
    ASSERT_TRUE(parsed);
    // The copy is taken before the move, so it must stay usable after its source has been moved
    // from.
    const GlobPattern copy = *parsed;
    GlobPattern moved = std::move(*parsed);
    EXPECT_TRUE(copy.matches("main-1"));
    EXPECT_TRUE(moved.matches("main"));
}
