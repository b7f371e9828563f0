// Access check: the matching rules over small hand-made tables.
#include "ipc/runtime_authority.hpp"

#include <gtest/gtest.h>

namespace corvane::ipc {
namespace {

    // Parses `text` as a URL. A parse failure is recorded as a non-fatal failure naming the text,
    // and a default-built Url is returned, so the case still runs and shows up as a failed
    // expectation.
    url::Url parse_url(std::string_view text)
    {
        auto url = url::Url::parse(text);
        EXPECT_TRUE(url) << text;
        return url ? *url : url::Url();
    }

    // Parses a remote URL pattern and records the parser's error text if it is rejected. Callers
    // pass only pattern text that they expect to be accepted.
    RemoteUrlPattern pattern(std::string_view text)
    {
        auto parsed = RemoteUrlPattern::parse(text);
        EXPECT_TRUE(parsed) << text << ": " << (parsed ? "" : parsed.error().text());
        return std::move(*parsed);
    }

    // Turns label texts into glob patterns in the order given. Each parse result is dereferenced
    // without a check, so every text passed here must be a valid glob.
    std::vector<support::GlobPattern> globs(std::initializer_list<std::string_view> texts)
    {
        std::vector<support::GlobPattern> patterns;
        for (const auto text : texts)
            patterns.push_back(*support::GlobPattern::parse(text));
        return patterns;
    }

    // Builds one table entry from an execution context, window globs, web view globs and an
    // optional scope id. By default it has no web view labels and no scope.
    ResolvedCommand entry(ExecutionContext context, std::initializer_list<std::string_view> windows,
        std::initializer_list<std::string_view> webviews = {}, std::optional<std::uint64_t> scope_id = {})
    {
        return {
            .context = std::move(context), .windows = globs(windows), .webviews = globs(webviews), .scope_id = scope_id
        };
    }

    TEST(RemoteUrlPattern, OriginPatternMatchesEveryPageOfTheOrigin)
    {
        struct Case {
            std::string_view pattern;
            std::string_view url;
            bool matches;
        };
        const Case cases[] = {
            // No path, "/" and "/*" all mean any path; query and fragment are always free.
            { "https://gateway.example", "https://gateway.example/login?next=%2F#top", true },
            { "https://gateway.example/", "https://gateway.example/a/b/c", true },
            { "https://gateway.example/*", "https://gateway.example", true },
            { "https://gateway.example/*", "https://gateway.example/login?x=1", true },
            { "https://gateway.example/*", "http://gateway.example/login", false },
            { "https://gateway.example/*", "https://gateway.example:8443/login", false },
            { "https://gateway.example/*", "https://other.example/login", false },
            { "https://gateway.example/*", "https://sub.gateway.example/login", false },
            // An explicit path keeps its meaning.
            { "https://gateway.example/app/*", "https://gateway.example/app/page", true },
            { "https://gateway.example/app/*", "https://gateway.example/other", false },
            // Matching is case-sensitive where the URL keeps case.
            { "https://gateway.example/App/*", "https://gateway.example/app/page", false },
            { "http://localhost:3000/*", "http://localhost:3000/", true },
            { "http://localhost:3000/*", "http://localhost:3001/", false },
        };
        // Both the pattern and the URL are parsed afresh for each case. SCOPED_TRACE tags any
        // failure with the pair being compared.
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.pattern) + " vs " + std::string(c.url));
            EXPECT_EQ(pattern(c.pattern).test(parse_url(c.url)), c.matches);
        }
    }

    // A "192.168.*" host pattern names the private IPv4 range; a DNS name that merely starts
    // with those digits must not pass for it.
    TEST(RemoteUrlPattern, Ipv4PrefixPatternMatchesOnlyIpv4Hosts)
    {
        struct Case {
            std::string_view url;
            bool matches;
        };
        // The ".nip.io" and ".evil.example" hosts begin with "192.168." but are DNS names, so they
        // fail. The port (3000) and the scheme (http) are fixed parts of the pattern, so ":3001"
        // and "https" fail too.
        const Case cases[] = {
            { "http://192.168.10.20:3000/", true },
            { "http://192.168.0.1:3000/login?x#y", true },
            { "http://192.168.10.20:3001/", false },
            { "https://192.168.10.20:3000/", false },
            { "http://192.168.evil.example:3000/", false },
            { "http://192.168.10.20.nip.io:3000/", false },
            { "http://10.0.0.1:3000/", false },
        };
        // The IPv4 wildcard sits only in the host; the scheme and the port must still match
        // literally.
        const auto lan = pattern("http://192.168.*:3000/*");
        for (const auto& c : cases) {
            SCOPED_TRACE(c.url);
            EXPECT_EQ(lan.test(parse_url(c.url)), c.matches);
        }
        // Wildcards over names keep matching names.
        EXPECT_TRUE(pattern("http://*.example:3000/*").test(parse_url("http://192.168.evil.example:3000/")));
    }

    TEST(RemoteUrlPattern, CopiesShareOneCompiledPattern)
    {
        const auto original = pattern("https://gateway.example/*");
        const auto copy = original;
        // The two text() references having the same address shows that copying shares the stored
        // pattern instead of duplicating it.
        EXPECT_EQ(&copy.text(), &original.text());
        EXPECT_EQ(copy, original);
    }

    TEST(RemoteUrlPattern, MalformedTextIsAnError)
    {
        // Each text is rejected with the UrlPattern error kind: an unbalanced group in the path,
        // an unclosed brace, and an IPv6 host with no closing bracket.
        for (const auto text : { "https://gateway.example/(", "https://{", "http://[::1" }) {
            SCOPED_TRACE(text);
            const auto parsed = RemoteUrlPattern::parse(text);
            ASSERT_FALSE(parsed);
            EXPECT_EQ(parsed.error().kind(), ErrorKind::UrlPattern);
        }
    }

    class AccessCheck : public ::testing::Test {
    protected:
        static RuntimeAuthority make_authority()
        {
            ResolvedAccess access;
            // This command has three grants: a local one for window "main"; one for the gateway
            // origin with scope 7, also for "main"; and one for any "*.example" origin, limited to
            // windows matching "popup-*".
            access.allowed_commands["plugin:window|title"] = {
                entry(ExecutionContext::local(), { "main" }),
                entry(ExecutionContext::remote(pattern("https://gateway.example/*")), { "main" }, {}, 7),
                entry(ExecutionContext::remote(pattern("https://*.example/*")), { "popup-*" }),
            };
            // This grant names no windows, only web views matching "viewer?". It is used to show
            // that a web view label alone can grant a call.
            access.allowed_commands["plugin:webview|print"] = { entry(ExecutionContext::local(), {}, { "viewer?" }) };
            // An entry with neither window nor web view labels; the cases expect it to grant
            // nothing.
            access.allowed_commands["plugin:app|nobody"] = { entry(ExecutionContext::local(), {}, {}) };
            access.allowed_commands["plugin:window|close"] = { entry(ExecutionContext::local(), { "*" }) };
            // The deny entry names only window "nobody". Yet the "deny entry refuses outright"
            // case expects a call from "main" to be refused, even though "*" allows it.
            access.denied_commands["plugin:window|close"] = { entry(ExecutionContext::local(), { "nobody" }) };
            return RuntimeAuthority({}, std::move(access));
        }

        RuntimeAuthority authority { make_authority() };
        // Four call origins. "elsewhere.invalid" matches neither "gateway.example" nor
        // "*.example", so it is the origin that no pattern names.
        CallOrigin local { CallOrigin::local() };
        CallOrigin gateway { CallOrigin::remote(parse_url("https://gateway.example/login")) };
        CallOrigin shop { CallOrigin::remote(parse_url("https://shop.example/cart")) };
        CallOrigin elsewhere { CallOrigin::remote(parse_url("https://elsewhere.invalid/")) };

        // Returns how many entries granted the call, or nullopt when it was refused. A granted
        // result is expected never to be empty, so nullopt is the only form a refusal takes.
        std::optional<std::size_t> granted(
            std::string_view command, std::string_view window, std::string_view webview, const CallOrigin& origin) const
        {
            const auto entries = authority.resolve_access(command, window, webview, origin);
            if (!entries)
                return std::nullopt;
            EXPECT_FALSE(entries->empty());
            return entries->size();
        }
    };

    TEST_F(AccessCheck, ContextAndLabelsDecide)
    {
        struct Case {
            std::string_view name;
            std::string_view command;
            std::string_view window;
            std::string_view webview;
            const CallOrigin* origin;
            std::optional<std::size_t> entries;
        };
        const Case cases[] = {
            { "local call, granted window", "plugin:window|title", "main", "main", &local, 1 },
            { "remote call, matching pattern", "plugin:window|title", "main", "main", &gateway, 1 },
            { "remote call, pattern matches but label does not", "plugin:window|title", "other", "main", &gateway, {} },
            { "remote call, window glob", "plugin:window|title", "popup-1", "x", &shop, 1 },
            { "remote call, only the entry naming the window", "plugin:window|title", "popup-1", "x", &gateway, 1 },
            { "remote call from an origin no pattern names", "plugin:window|title", "main", "main", &elsewhere, {} },
            { "local call never matches a remote entry", "plugin:window|title", "popup-1", "x", &local, {} },
            { "remote call never matches a local entry", "plugin:webview|print", "w", "viewer1", &gateway, {} },
            { "web view glob matches before windows", "plugin:webview|print", "any", "viewer1", &local, 1 },
            { "web view glob is whole-label", "plugin:webview|print", "any", "viewer10", &local, {} },
            { "entry with no labels names nobody", "plugin:app|nobody", "main", "main", &local, {} },
            { "deny entry refuses outright", "plugin:window|close", "main", "main", &local, {} },
            { "unknown command", "plugin:window|maximize", "main", "main", &local, {} },
            { "keys are compared byte for byte", "plugin:window|Title", "main", "main", &local, {} },
            { "keys are compared byte for byte (plugin)", "plugin:Window|title", "main", "main", &local, {} },
            { "no prefix matching of keys", "plugin:window|titl", "main", "main", &local, {} },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(granted(c.command, c.window, c.webview, *c.origin), c.entries);
        }
    }

    TEST_F(AccessCheck, MatchingEntriesAreReturnedInTableOrder)
    {
        // The copy carries the entry's pattern and scope.
        auto both = authority.resolve_access("plugin:window|title", "main", "main", gateway);
        ASSERT_TRUE(both);
        ASSERT_EQ(both->size(), 1u);
        EXPECT_EQ(both->front().scope_id, 7u);
        ASSERT_NE(both->front().context.remote_url(), nullptr);
        EXPECT_EQ(both->front().context.remote_url()->text(), "https://gateway.example/*");

        ResolvedAccess access;
        // For gateway calling from "main", entries 1 and 3 match ("m*" covers "main", "*.example"
        // covers "gateway.example"). The local entry does not, so the expected scope ids are 1
        // then 3, in table order.
        access.allowed_commands["plugin:event|emit"] = {
            entry(ExecutionContext::remote(pattern("https://gateway.example/*")), { "main" }, {}, 1),
            entry(ExecutionContext::local(), { "main" }, {}, 2),
            entry(ExecutionContext::remote(pattern("https://*.example/*")), { "m*" }, {}, 3),
        };
        const RuntimeAuthority ordered({}, std::move(access));
        const auto entries = ordered.resolve_access("plugin:event|emit", "main", "main", gateway);
        ASSERT_TRUE(entries);
        ASSERT_EQ(entries->size(), 2u);
        EXPECT_EQ((*entries)[0].scope_id, 1u);
        EXPECT_EQ((*entries)[1].scope_id, 3u);

        // find_access returns pointers into the authority's own table, at indexes 0 and 2.
        // resolve_access returns copies of the same entries.
        const auto refs = ordered.find_access("plugin:event|emit", "main", "main", gateway);
        ASSERT_TRUE(refs);
        EXPECT_EQ((*refs)[0], &ordered.allowed_commands().at("plugin:event|emit")[0]);
        EXPECT_EQ((*refs)[1], &ordered.allowed_commands().at("plugin:event|emit")[2]);
    }

}
}
