/*
 * Tests HeaderMap and the header name and value checks. HeaderMap is expected to keep insertion
 * order, look names up ignoring ASCII case, return the first value from get and every value from
 * get_all, and have set merge repeats into one entry at the first one's place.
 */
#include "support/http.hpp"

#include <gtest/gtest.h>

using namespace corvane::support;

TEST(HeaderMap, NamesAreCaseInsensitiveAndOrderIsKept)
{
    HeaderMap headers;
    headers.append("Content-Type", "application/json");
    headers.append("X-Id", "1");
    headers.append("x-id", "2");
    headers.append("Origin", "https://a.example");

    EXPECT_EQ(headers.get("content-type"), "application/json");
    EXPECT_EQ(headers.get("X-ID"), "1");
    EXPECT_EQ(headers.get_all("X-Id"), (std::vector<std::string_view> { "1", "2" }));
    EXPECT_FALSE(headers.get("Content"));
    EXPECT_TRUE(headers.get_all("missing").empty());

    // set replaces every value and keeps the place of the first one.
    headers.set("X-ID", "3");
    ASSERT_EQ(headers.size(), 3u);
    EXPECT_EQ(headers.entries()[1], (HeaderMap::Entry { "X-ID", "3" }));
    EXPECT_EQ(headers.entries()[2].first, "Origin");

    // set on a name not yet present appends it at the end.
    headers.set("Corvane-Response", "ok");
    EXPECT_EQ(headers.entries().back(), (HeaderMap::Entry { "Corvane-Response", "ok" }));

    headers.remove("ORIGIN");
    EXPECT_FALSE(headers.contains("origin"));
    EXPECT_EQ(headers.size(), 3u);

    // An empty value is still a value.
    headers.append("Empty", "");
    EXPECT_EQ(headers.get("empty"), "");
}

TEST(HeaderValidity, NamesAreTokens)
{
    for (const std::string_view name : { "Content-Type", "x", "Corvane-Invoke-Key", "a!#$%&'*+-.^_`|~9" }) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(is_valid_header_name(name));
    }
    // Rejected: the empty name, whitespace, separators such as colon, slash, quote and
    // parentheses, and non-ASCII bytes.
    for (const std::string_view name : { "", "a b", "a:b", "caf\xc3\xa9", "a\tb", "(x)", "a\"b", "a/b" }) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(is_valid_header_name(name));
    }
}

TEST(HeaderValidity, ValuesAreVisibleAsciiOrTab)
{
    for (const std::string_view value : { "", "abc", " spaced \t tabbed ", "~!\"#" }) {
        SCOPED_TRACE(value);
        EXPECT_TRUE(is_valid_header_value(value));
    }
    // Rejected: CR, LF, NUL, DEL, other bytes below space and non-ASCII bytes; tab is the only
    // control character accepted.
    const std::string_view invalid[] = { "a\nb", "a\rb", "\x7f", "caf\xc3\xa9", std::string_view("a\0b", 3), "\x1f" };
    for (const auto value : invalid) {
        SCOPED_TRACE(testing::PrintToString(std::string(value)));
        EXPECT_FALSE(is_valid_header_value(value));
    }
}
