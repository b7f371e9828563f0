// The remote URL patterns as the access check builds them: a constructor string with no base,
// search and hash defaulting to "*", an empty or "/" path to "*", compiled case-sensitively,
// then matched against already parsed URLs.
#include "support/url/url.hpp"
#include "support/urlpattern/url_pattern.hpp"

#include <gtest/gtest.h>

namespace corvane::urlpattern {
namespace {

    UrlPattern remote_pattern(std::string_view text)
    {
        auto init = parse_constructor_string(text);
        EXPECT_TRUE(init) << text;
        if (!init->search || init->search->empty())
            init->search = "*";
        if (!init->hash || init->hash->empty())
            init->hash = "*";
        if (!init->pathname || init->pathname->empty() || *init->pathname == "/")
            init->pathname = "*";
        // Patterns are created from the init struct with no case-insensitive option, so path
        // comparisons stay case-sensitive.
        auto pattern = UrlPattern::create(*init);
        EXPECT_TRUE(pattern) << text;
        return *pattern;
    }

    TEST(RemoteUrlPattern, MatchesTheGrantedOriginsOnly)
    {
        struct Case {
            std::string_view pattern;
            std::string_view url;
            bool matches;
        };
        const Case cases[] = {
            { "https://gateway.qadrix.org/*", "https://gateway.qadrix.org/login", true },
            { "https://gateway.qadrix.org/*", "https://gateway.qadrix.org", true }, // an Origin: path "/"
            { "https://gateway.qadrix.org/*", "https://gateway.qadrix.org/a/b?x=1#frag", true },
            { "https://gateway.qadrix.org/*", "https://gateway.qadrix.org:443/login", true }, // default port
            { "https://gateway.qadrix.org/*", "https://gateway.qadrix.org:8443/login", false },
            { "https://gateway.qadrix.org/*", "http://gateway.qadrix.org/login", false },
            { "https://gateway.qadrix.org/*", "wss://gateway.qadrix.org/login", false },
            { "https://gateway.qadrix.org/*", "https://evil.gateway.qadrix.org/login", false },
            { "https://gateway.qadrix.org/*", "https://gateway.qadrix.org.evil.example/login", false },
            { "https://gateway.qadrix.org/*", "https://user:pw@gateway.qadrix.org/login", true },
            { "http://localhost:3000/*", "http://localhost:3000", true },
            { "http://localhost:3000/*", "http://localhost:3000/", true },
            { "http://localhost:3000/*", "http://localhost:3000/login?next=%2F#top", true },
            { "http://localhost:3000/*", "http://LOCALHOST:3000/login", true }, // hosts are lowercased by parsing
            { "http://localhost:3000/*", "http://localhost:3001/login", false },
            { "http://localhost:3000/*", "http://localhost/login", false },
            { "http://localhost:3000/*", "https://localhost:3000/login", false },
            { "http://localhost:3000/*", "http://127.0.0.1:3000/login", false },
            { "http://192.168.*:3000/*", "http://192.168.10.20:3000", true },
            { "http://192.168.*:3000/*", "http://192.168.10.20:3000/login?q#h", true },
            { "http://192.168.*:3000/*", "http://192.168.10.20:3001/", false },
            { "http://192.168.*:3000/*", "http://192.169.10.20:3000/", false },
            { "http://192.168.*:3000/*", "https://192.168.10.20:3000/", false },
            { "http://192.168.*:3000/*", "http://10.192.168.1:3000/", false },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(c.pattern) + " vs " + std::string(c.url));
            auto const pattern = remote_pattern(c.pattern);
            auto url = url::Url::parse(c.url);
            ASSERT_TRUE(url);
            EXPECT_EQ(pattern.test(*url), c.matches);
            // The string form must agree with the parsed-URL fast path.
            auto by_string = pattern.test(c.url);
            ASSERT_TRUE(by_string);
            EXPECT_EQ(*by_string, c.matches);
        }
    }

    TEST(RemoteUrlPattern, DefaultsFillOnlyWhatTheTextLeavesOut)
    {
        // The escaped question mark ends the path, so "mode=dev" becomes an explicit search that
        // the default does not replace. Only the hash falls back to "*".
        auto const pattern = remote_pattern("http://localhost:3000/app/*\\?mode=dev");
        EXPECT_EQ(pattern.pathname(), "/app/*");
        EXPECT_EQ(pattern.search(), "mode=dev");
        EXPECT_EQ(pattern.hash(), "*");
        // Each text parses, so the unchecked dereference is given valid URLs. "/other" fails on
        // the path part, and "mode=prod" fails on the literal search.
        auto const matches = [&](std::string_view text) { return pattern.test(*url::Url::parse(text)); };
        EXPECT_TRUE(matches("http://localhost:3000/app/x?mode=dev#anything"));
        EXPECT_FALSE(matches("http://localhost:3000/app/x?mode=prod"));
        EXPECT_FALSE(matches("http://localhost:3000/other?mode=dev"));
    }

    TEST(RemoteUrlPattern, QuestionMarkAfterAWildcardIsAModifier)
    {
        // `*?` makes the wildcard optional; the search then starts at the second `?`.
        auto const pattern = remote_pattern("http://localhost:3000/app/*?mode=dev");
        // The remainder stays in the path, so the search is empty and is defaulted to "*".
        EXPECT_EQ(pattern.pathname(), "/app/*?mode=dev");
        EXPECT_EQ(pattern.search(), "*");
    }

    TEST(RemoteUrlPattern, IsCaseSensitiveInThePath)
    {
        // remote_pattern never asks for case folding, so "/LOGIN" differs from "/login".
        auto const pattern = remote_pattern("https://gateway.qadrix.org/login");
        EXPECT_TRUE(pattern.test(*url::Url::parse("https://gateway.qadrix.org/login")));
        EXPECT_FALSE(pattern.test(*url::Url::parse("https://gateway.qadrix.org/LOGIN")));
    }

    TEST(RemoteUrlPattern, MalformedTextIsAnError)
    {
        // The texts hold an unclosed group, a space inside the host and a port above 65535. A case
        // passes if either parsing the text or creating the pattern fails.
        for (std::string_view text :
            { "https://example.com/(", "https://exa mple.com/*", "https://example.com:99999/*" }) {
            SCOPED_TRACE(text);
            auto init = parse_constructor_string(text);
            EXPECT_TRUE(!init || !UrlPattern::create(*init));
        }
    }

}
}
