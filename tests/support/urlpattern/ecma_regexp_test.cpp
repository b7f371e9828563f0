// ECMAScript regexp semantics on PCRE2: the places where the two engines differ, and the
// patterns ECMAScript rejects that PCRE2 would accept.
#include "support/urlpattern/ecma_regexp.hpp"
#include "support/urlpattern/url_pattern.hpp"

#include <gtest/gtest.h>

namespace corvane::urlpattern {
namespace {

    TEST(EcmaRegexp, MatchesAsEcmaScriptDoes)
    {
        struct Case {
            std::string_view source;
            std::string_view subject;
            bool matches;
        };
        const Case cases[] = {
            { "^\\d+$", "0123", true },
            { "^\\d$", "\xD9\xA3", false }, // Arabic-Indic three: \d is ASCII-only
            { "^\\w+$", "caf\xC3\xA9", false }, // \w is ASCII-only
            { "^\\s$", "\xE3\x80\x80", true }, // ideographic space is white space
            { "^\\s$", "\xC2\x85", false }, // NEL is not ECMAScript white space
            { "^\\S$", "a", true },
            { "^.$", "\n", false },
            { "^.$", "\xE2\x80\xA8", false }, // line separator
            { "^.$", "\x0B", true }, // vertical tab is not a line terminator
            { "^[^]$", "\n", true },
            { "^[]$", "", false },
            { "^a$", "a\n", false }, // $ is the end of input, not "before a final newline"
            { "^\\u0041\\u{42}\\x43$", "ABC", true },
            { "^\\uD83D\\uDEB2$", "\xF0\x9F\x9A\xB2", true }, // surrogate pair escape
            { "^\\v$", "\x0B", true }, // \v is one character, not a class
            { "^[\\d&&[0-1]]$", "1", true },
            { "^[\\d&&[0-1]]$", "3", false },
            { "^[[a-z]--a]$", "a", false },
            { "^[[a-z]--[aeiou]]$", "b", true },
            { "^[[a-z]--[aeiou]]$", "e", false },
            { "^[^[a-z]--b]$", "b", true },
            { "^[\\q{abc|d}x]$", "abc", true },
            { "^\\p{Lu}+$", "\xC3\x89T\xC3\x89", true },
            { "^\\p{Script=Greek}$", "\xCE\xB1", true },
            { "^(a)\\1$", "aa", true },
            { "^(?<x>a)\\k<x>$", "aa", true },
        };
        // Each source is compiled case-sensitively (false as the second argument), then matched
        // against its subject. The error text is printed if compiling fails, and translated() is
        // printed beside any wrong outcome.
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(c.source) + " on " + std::string(c.subject));
            auto regexp = EcmaRegexp::compile(c.source, false);
            ASSERT_TRUE(regexp) << regexp.error();
            EXPECT_EQ(regexp->matches(c.subject), c.matches) << regexp->translated();
        }
    }

    // Each source must fail to compile. The list covers PCRE2-only syntax, quantifiers with
    // nothing to repeat, unbalanced groups and brackets, back-references to groups that do not
    // exist, duplicate group names, malformed class set operations, negated string classes,
    // unknown properties and escapes whose value is out of range or cut short.
    TEST(EcmaRegexp, RejectsWhatEcmaScriptRejects)
    {
        const std::string_view sources[] = {
            "(?R)", // PCRE2 recursion
            "\\H", "\\m", "\\h", "\\R", "\\Q", "\\e", // PCRE2 escapes, unknown in ECMAScript
            "a{", "}", "]", "a{2,1}", "*a", "(?=a)*", "(a", "a)", "\\1", "\\k<nope>(?<x>a)", "(?<x>a)(?<x>b)", "[a-]",
            "[a&&&b]", "[a--]", "[(]", "[a&&b--c]", "[^\\q{ab}]", "\\p{NotAProperty}", "\\c1", "\\u{110000}", "\\x4",
            "(?i:a)", // modifiers
        };
        for (auto source : sources) {
            SCOPED_TRACE(source);
            EXPECT_FALSE(EcmaRegexp::compile(source, false));
        }
    }

    // The greedy first group consumes all of "foobar", so the optional second group can only match
    // empty. Under ECMAScript that empty iteration is discarded, and the capture stays undefined
    // rather than becoming an empty string.
    TEST(EcmaRegexp, EmptyIterationOfOptionalGroupLeavesItUndefined)
    {
        auto regexp = EcmaRegexp::compile("^(.*)(.*)?$", false);
        ASSERT_TRUE(regexp);
        auto captures = regexp->exec("foobar");
        ASSERT_TRUE(captures);
        // exec returns only the capture groups and not the whole match, so there are two entries
        // and index 0 is group 1.
        ASSERT_EQ(captures->size(), 2u);
        EXPECT_EQ((*captures)[0], "foobar");
        EXPECT_EQ((*captures)[1], std::nullopt);
    }

    // The named group x lies inside the custom regexp of :a. Group names still come from the URL
    // pattern's own parts: "/a/bee" gives a = "a" and b = "bee", and x never appears as a key.
    TEST(EcmaRegexp, NamedGroupsInsideACustomRegexpDoNotShiftGroupNames)
    {
        UrlPatternInit pattern_init;
        pattern_init.pathname = "/:a((?<x>a))/:b";
        auto pattern = UrlPattern::create(pattern_init);
        ASSERT_TRUE(pattern);
        UrlPatternInit input;
        input.pathname = "/a/bee";
        auto result = pattern->exec(input);
        ASSERT_TRUE(result && *result);
        auto const& groups = (*result)->pathname.groups;
        EXPECT_EQ(groups.at("a"), "a");
        EXPECT_EQ(groups.at("b"), "bee");
        EXPECT_EQ(groups.count("x"), 0u);
    }

    // Forty a's with no b give the nested quantifier exponentially many ways to split the input.
    // The only requirement is that matches returns false instead of running on.
    TEST(EcmaRegexp, CatastrophicBacktrackingIsNoMatchNotAHang)
    {
        auto regexp = EcmaRegexp::compile("^(?:a+)+b$", false);
        ASSERT_TRUE(regexp);
        EXPECT_FALSE(regexp->matches(std::string(40, 'a')));
    }

    // With 100000 nested groups or classes, compile must report failure rather than recursing that
    // deep.
    TEST(EcmaRegexp, DeepNestingIsRejectedNotAStackOverflow)
    {
        std::size_t const depth = 100000;
        EXPECT_FALSE(EcmaRegexp::compile(std::string(depth, '(') + std::string(depth, ')'), false));
        EXPECT_FALSE(EcmaRegexp::compile(std::string(depth, '[') + std::string(depth, ']'), false));
    }

    TEST(EcmaRegexp, IgnoreCaseFoldsUnicode)
    {
        // With true as the second argument, the non-ASCII final letter matches its other-case form
        // in the subject.
        auto regexp = EcmaRegexp::compile("^caf\xC3\xA9$", true);
        ASSERT_TRUE(regexp);
        EXPECT_TRUE(regexp->matches("CAF\xC3\x89"));
    }

    // Each input is created against the same base URL. When creation succeeds, test is run on a
    // full URL. The only pass condition is that neither step crashes.
    TEST(UrlPatternMalformedInput, IsAnErrorValueNeverACrash)
    {
        const std::string_view inputs[] = {
            "",
            ":",
            "https://",
            "\\",
            "(",
            "((((",
            "{",
            "}",
            "{{}}",
            "https://[",
            "https://a:b@",
            ":::::",
            "https://ex\xFF\xFEmple.com/",
            "\xC3",
            "https://example.com/:\xF0\x9F\x9A\xB2",
            "*://*:*/*?*#*",
            "https://example.com/(a|)+*",
            "https://example.com/:a:a",
        };
        for (auto input : inputs) {
            SCOPED_TRACE(input);
            auto pattern = UrlPattern::create(input, std::string_view("https://base.example/"));
            // The result is discarded because only completing the call matters here.
            if (pattern)
                (void)pattern->test("https://example.com/x?y#z");
        }
    }

}
}
