// The semantic version parser of PackageInfo.
#include "base/package_info.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

    // Each case must parse, equal the expected SemVer field by field, and print back to exactly
    // its input text, so parse and to_string are checked as a round trip.
    TEST(SemVer, ParsesValidVersions)
    {
        struct Case {
            std::string_view text;
            SemVer version;
        };
        // The expected fields are major, minor, patch, pre-release and build. Hyphens are allowed
        // inside identifiers. Build metadata keeps leading zeros ("+001"). The last case puts the
        // major part at the top of the 64-bit unsigned range.
        const Case cases[] = {
            { "0.1.5", { 0, 1, 5, "", "" } },
            { "10.20.30", { 10, 20, 30, "", "" } },
            { "1.0.0-alpha.1", { 1, 0, 0, "alpha.1", "" } },
            { "1.0.0-0.3.7", { 1, 0, 0, "0.3.7", "" } },
            { "1.0.0-x-y-z.--", { 1, 0, 0, "x-y-z.--", "" } },
            { "1.0.0+001", { 1, 0, 0, "", "001" } },
            { "1.0.0-beta+exp.sha.5114f85", { 1, 0, 0, "beta", "exp.sha.5114f85" } },
            { "18446744073709551615.0.0", { 18446744073709551615u, 0, 0, "", "" } },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.text);
            const auto version = SemVer::parse(c.text);
            // ASSERT ends the case before *version is read on a failure, and prints the parser's
            // error.
            ASSERT_TRUE(version) << version.error();
            EXPECT_EQ(*version, c.version);
            EXPECT_EQ(version->to_string(), c.text);
        }
    }

    TEST(SemVer, RejectsMalformedVersions)
    {
        // Each text must fail. The list covers missing or extra parts, leading zeros in numeric
        // parts and in a numeric pre-release identifier, surrounding spaces, empty or disallowed
        // identifiers, and a major part one past the 64-bit unsigned maximum.
        for (const auto text : { "", "1", "1.2", "1.2.", ".1.2", "1..2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03",
                 "v1.2.3", " 1.2.3", "1.2.3 ", "1.2.3-", "1.2.3+", "1.2.3-01", "1.2.3-a..b", "1.2.3-a_b", "1.2.3+b..c",
                 "1.2.3+b@c", "18446744073709551616.0.0", "1.2.-3", "a.b.c" }) {
            SCOPED_TRACE(text);
            EXPECT_FALSE(SemVer::parse(text));
        }
    }

}
}
