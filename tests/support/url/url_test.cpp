// URL parser behaviour the conformance data does not reach: byte-level input, the record API that
// the URL Pattern canonicalizers drive, origins, Punycode, and robustness against mutated input.
#include "support/url/punycode.hpp"
#include "support/url/url.hpp"
#include "wpt_data.hpp"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::url {
namespace {

    using namespace std::string_literals;

    TEST(Url, InputBytesAreCleanedAsAPageStringWouldBe)
    {
        struct Case {
            std::string input;
            std::string href; // empty: parsing fails
        };
        const Case cases[] = {
            // Invalid UTF-8 becomes U+FFFD, one per maximal invalid subpart.
            { "https://x/\xFF", "https://x/%EF%BF%BD" },
            { "https://x/?\xE2\x82", "https://x/?%EF%BF%BD" },
            { "https://x/#\xC3\x28", "https://x/#%EF%BF%BD(" },
            // NUL is a byte like any other in paths, and forbidden in hosts.
            { "https://x/a\0b"s, "https://x/a%00b" },
            { "https://a\0b/"s, "" },
            { "https://a%00b/", "" },
            // Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
            { "\x01 \x1F https://x/ \x7F\n", "https://x/%20%7F" },
            { "ht\ttp://x\n.y/\rp", "http://x.y/p" },
            // A host whose percent-decoding is not UTF-8 fails domain to ASCII.
            { "https://%FF.com/", "" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.input);
            const auto url = Url::parse(c.input);
            if (c.href.empty()) {
                EXPECT_FALSE(url);
            } else {
                ASSERT_TRUE(url) << url.error();
                EXPECT_EQ(url->href(), c.href);
            }
        }
    }

    TEST(Url, StateOverridesOnARecord)
    {
        // The URL Pattern canonicalizers start from an empty record and run one state.
        Url hostname;
        hostname.set_scheme_record("https");
        EXPECT_FALSE(hostname.parse_with_override("example.com:8080", ParseState::Hostname));
        ASSERT_TRUE(hostname.parse_with_override("EXAMPLE.com", ParseState::Hostname));
        EXPECT_EQ(hostname.hostname(), "example.com");
        EXPECT_EQ(hostname.host_kind(), HostKind::Domain);

        Url port;
        port.set_scheme_record("https");
        ASSERT_TRUE(port.parse_with_override("8080stuff", ParseState::Port));
        EXPECT_EQ(port.port_number(), 8080);
        ASSERT_TRUE(port.parse_with_override("443", ParseState::Port));
        EXPECT_EQ(port.port_number(), std::nullopt) << "the default port is no port";
        EXPECT_EQ(port.port_or_default(), 443);
        EXPECT_FALSE(port.parse_with_override("65536", ParseState::Port));
        EXPECT_FALSE(port.parse_with_override("x", ParseState::Port));

        Url scheme;
        EXPECT_FALSE(scheme.parse_with_override("1http:", ParseState::SchemeStart));
        ASSERT_TRUE(scheme.parse_with_override("Web+Demo:", ParseState::SchemeStart));
        EXPECT_EQ(scheme.scheme(), "web+demo");

        Url opaque;
        opaque.set_scheme_record("data");
        opaque.set_opaque_path_record("");
        ASSERT_TRUE(opaque.parse_with_override("text/plain, a", ParseState::OpaquePath));
        EXPECT_EQ(opaque.pathname(), "text/plain, a");
        EXPECT_TRUE(opaque.has_opaque_path());
        EXPECT_EQ(opaque.href(), "data:text/plain, a");

        // Tabs and newlines are removed, but a setter's value is not trimmed.
        Url path;
        path.set_scheme_record("sc");
        ASSERT_TRUE(path.parse_with_override(" a\t/b ", ParseState::PathStart));
        EXPECT_EQ(path.pathname(), "/%20a/b%20");
    }

    TEST(Url, HostKindsAndSerialization)
    {
        struct Case {
            std::string_view input;
            HostKind kind;
            std::string_view hostname;
        };
        const Case cases[] = {
            { "https://0x7F.1/", HostKind::Ipv4, "127.0.0.1" },
            { "https://[0:0:1:0:0:0:0:1]/", HostKind::Ipv6, "[0:0:1::1]" }, // the longer run wins
            { "https://[1:0:0:2:0:0:3:4]/", HostKind::Ipv6, "[1::2:0:0:3:4]" }, // first of equal runs
            { "https://[1:2:3:4:5:6:0:8]/", HostKind::Ipv6, "[1:2:3:4:5:6:0:8]" }, // a lone zero stays
            { "https://[::ffff:192.168.0.1]/", HostKind::Ipv6, "[::ffff:c0a8:1]" },
            { "sc://h%C3%A9/", HostKind::Opaque, "h%C3%A9" },
            { "sc:///p", HostKind::Empty, "" },
            { "file://localhost/p", HostKind::Empty, "" },
            { "sc:p", HostKind::None, "" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.input);
            const auto url = Url::parse(c.input);
            ASSERT_TRUE(url) << url.error();
            EXPECT_EQ(url->host_kind(), c.kind);
            EXPECT_EQ(url->hostname(), c.hostname);
        }
    }

    TEST(Url, Origin)
    {
        struct Case {
            std::string_view input;
            std::string_view origin;
        };
        const Case cases[] = {
            { "https://gateway.qadrix.org:8443/login", "https://gateway.qadrix.org:8443" },
            { "HTTP://Example.COM:80/", "http://example.com" },
            { "blob:https://a.example/uuid", "https://a.example" },
            { "blob:ftp://a.example/uuid", "null" },
            { "blob:not a url", "null" },
            { "file:///etc/hosts", "null" },
            { "ipc://localhost/plugin", "null" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.input);
            const auto url = Url::parse(c.input);
            ASSERT_TRUE(url) << url.error();
            EXPECT_EQ(url->origin(), c.origin);
        }
    }

    TEST(Url, RelativeResolutionAgainstTextBase)
    {
        EXPECT_EQ(Url::parse("../b?q#f", "https://h/a/x/y")->href(), "https://h/a/b?q#f");
        EXPECT_EQ(Url::parse("//other/p", "https://h/a")->href(), "https://other/p");
        EXPECT_FALSE(Url::parse("p", "not a base"));
    }

    TEST(Punycode, EncodesAndDecodes)
    {
        struct Case {
            std::u32string_view text;
            std::string_view encoded;
        };
        const Case cases[] = {
            { U"b\u00FCcher", "bcher-kva" },
            { U"\u4ED6\u4EEC\u4E3A\u4EC0\u4E48\u4E0D\u8BF4\u4E2D\u6587", "ihqwcrb4cv8a8dqg056pqjye" },
            { U"\u2665", "g6h" },
            { U"a-", "a--" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.encoded));
            EXPECT_EQ(punycode_encode(c.text), std::string(c.encoded));
            EXPECT_EQ(punycode_decode(c.encoded), std::u32string(c.text));
        }
        // Overflow, a digit string cut short, and a non-basic code point before the delimiter.
        for (const std::string_view bad : { "99999999999999", "kva-9", "\xC3\xBC-kva", "a7" })
            EXPECT_FALSE(punycode_decode(bad)) << bad;
    }

    TEST(WptData, LoneSurrogateEscapesBecomeReplacementCharacters)
    {
        struct Case {
            std::string raw;
            std::string patched;
        };
        const Case cases[] = {
            { R"("\ud83d\udeb2")", R"("\ud83d\udeb2")" }, // a valid pair stays
            { R"("\ud83d \udeb2")", R"("\uFFFD \uFFFD")" }, // halves apart are both lone
            { R"("\ud900")", R"("\uFFFD")" },
            { R"("\\ud900")", R"("\\ud900")" }, // an escaped backslash, then plain text
            { R"("\u0041\n")", R"("\u0041\n")" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.raw);
            EXPECT_EQ(test::replace_lone_surrogate_escapes(c.raw), c.patched);
        }
    }

    // Mutates conformance inputs with a fixed seed and parses them every way the API allows. The
    // test passes when nothing crashes (run it under the sanitizers of the dev preset) and every
    // URL that parses gives an href that parses too.
    TEST(UrlRobustness, MutatedConformanceInputsNeverCrash)
    {
        const auto data = test::load_wpt_json("url/resources/urltestdata.json");
        ASSERT_TRUE(data.is_array());
        std::vector<std::string> inputs;
        for (const auto& c : data) {
            if (c.is_object())
                inputs.push_back(c.at("input").get<std::string>());
        }
        ASSERT_FALSE(inputs.empty());
        const auto base = Url::parse("https://user:pass@gateway.qadrix.org:8443/a/b?q#f");
        ASSERT_TRUE(base);
        const std::string interesting = ":/\\?#@[]%.0123456789xX \t\x00\x7F\x80\xFF\xC3\xE2\xF0-"s;

        std::mt19937 random(20260715);
        const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
        int parsed = 0;
        for (int iteration = 0; iteration < 5000; ++iteration) {
            std::string input = inputs[pick(inputs.size())];
            const std::size_t mutations = 1 + pick(4);
            for (std::size_t m = 0; m < mutations; ++m) {
                const std::size_t at = input.empty() ? 0 : pick(input.size() + 1);
                switch (pick(4)) {
                case 0:
                    input.insert(at, 1, interesting[pick(interesting.size())]);
                    break;
                case 1:
                    if (at < input.size())
                        input.erase(at, 1);
                    break;
                case 2:
                    if (at < input.size())
                        input[at] = static_cast<char>(pick(256));
                    break;
                default:
                    input.insert(at, inputs[pick(inputs.size())].substr(0, 1 + pick(12)));
                    break;
                }
            }
            SCOPED_TRACE(input);
            for (const Url* against : { static_cast<const Url*>(nullptr), &*base }) {
                auto url = Url::parse(input, against);
                if (!url)
                    continue;
                ++parsed;
                EXPECT_TRUE(Url::parse(url->href())) << url->href();
                (void)url->origin();
                url->set_host(input);
                url->set_pathname(input);
                url->set_search(input);
                url->set_hash(input);
                url->set_protocol(input);
                url->set_port(input);
                url->set_username(input);
                EXPECT_TRUE(Url::parse(url->href())) << url->href();
            }
        }
        EXPECT_GT(parsed, 1000) << "the mutations should leave many inputs parseable";
    }

}
}
