// The URL parser against the web-platform-tests data: parsing, setters, host to ASCII, IDNA.
// Cases we do not pass yet are listed below with the reason; an unlisted failure fails the test,
// and so does a listed case that starts to pass, so the lists stay honest.
#include "support/url/url.hpp"
#include "wpt_data.hpp"

#include <cstdio>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::url {
namespace {

    using nlohmann::json;
    using test::load_wpt_json;

    // A conformance case expected to fail, keyed by its exact input text, with the reason it
    // fails.
    struct KnownFailure {
        std::string_view input;
        std::string_view reason;
    };

    // toascii.json cases (by input) that fail, with why.
    const KnownFailure toascii_known_failures[] = {
        { "look\u05BEout.net", "U+05BE makes this a bidi domain whose LTR label breaks the bidi rule; the lenient path's transitional libidn2 mapping does not check it" },
        { "look\u180Eout.net", "U+180E is ignored in the current UTS #46 table; libidn2 2.3.3's older table rejects it" },
        { "look\u206Bout.net", "U+206B is ignored in the current UTS #46 table; libidn2 2.3.3's older table rejects it" },
        { "\u04C0.com", "U+04C0 maps to U+04CF in the current UTS #46 table; libidn2 2.3.3's older table rejects it" },
        { "\u2183.com", "U+2183 is valid in the current UTS #46 table; libidn2 2.3.3's older table rejects it" },
        { "\U0002F868.com", "U+2F868 maps to U+36FC, valid in the current UTS #46 table; libidn2 2.3.3's older table rejects it" },
    };

    // IdnaTestV2.json cases (by input) that fail, with why.
    const KnownFailure idna_known_failures[] = {
        { "\u06B9.\u1873\u115F", "U+115F is ignored in the current UTS #46 table; libidn2 2.3.3's older table rejects it" },
        { "\u06B9\uFF0E\u1873\u115F", "U+115F is ignored in the current UTS #46 table; libidn2 2.3.3's older table rejects it" },
        { "\u17B4.\u110D\u1170\u11AE-", "U+17B4 is ignored in the current UTS #46 table; libidn2 2.3.3's older table rejects it" },
        { "\u17B4.\uCB87-", "U+17B4 is ignored in the current UTS #46 table; libidn2 2.3.3's older table rejects it" },
        { "\u186F\u2689\u59F68,.\u06F7\u200D\U0001F3AA\u200D", "a ZWJ not after a virama; libidn2 reports IDNA2008's symbol rule before the joiner context, so the lenient path misses it" },
        { "\u2132\u17D2.=\u0338", "U+2132 maps to U+214E in the current UTS #46 table; libidn2 2.3.3's older table rejects it" },
        { "\u2132\u17D2.\u2260", "U+2132 maps to U+214E in the current UTS #46 table; libidn2 2.3.3's older table rejects it" },
        { "\uA846\u3002\u2183\u0FB5\u1102\u116A\u11C1-", "U+2183 is valid in the current UTS #46 table; libidn2 2.3.3's older table rejects it" },
        { "\uA846\u3002\u2183\u0FB5\uB1AE-", "U+2183 is valid in the current UTS #46 table; libidn2 2.3.3's older table rejects it" },
        { "\uA9D0\u04C0\u1BAA\u08F6.\u1102\u116F\u11BC", "U+04C0 maps to U+04CF in the current UTS #46 table; libidn2 2.3.3's older table rejects it" },
        { "\uA9D0\u04C0\u1BAA\u08F6.\uB235", "U+04C0 maps to U+04CF in the current UTS #46 table; libidn2 2.3.3's older table rejects it" },
        { "\uA9D0\u04C0\u1BAA\u08F6\uFF0E\u1102\u116F\u11BC", "U+04C0 maps to U+04CF in the current UTS #46 table; libidn2 2.3.3's older table rejects it" },
        { "\uA9D0\u04C0\u1BAA\u08F6\uFF0E\uB235", "U+04C0 maps to U+04CF in the current UTS #46 table; libidn2 2.3.3's older table rejects it" },
        { "\uF951\U0002F868\U0002F874\U0002F91F\U0002F95F\U0002F9BF", "U+2F868 maps to U+36FC, valid in the current UTS #46 table; libidn2 2.3.3's older table rejects it" },
        { "\U0001D175\u30029\U0001E008\u4B3A1.", "U+1D175 is ignored in the current UTS #46 table; libidn2 2.3.3's older table rejects it" },
        { "\U0001F57C.\u1160", "U+1160 is ignored in the current UTS #46 table; libidn2 2.3.3's older table rejects it" },
        { "\U0001F57C\uFF0E\uFFA0", "U+FFA0 is ignored in the current UTS #46 table; libidn2 2.3.3's older table rejects it" },
        { "\U0003293120.\u97F3.\uA8661.", "U+32931 (CJK Extension H) is newer than libidn2 2.3.3's Unicode version" },
        { "\U00032B9A9\uA369\u17D3.SS", "U+32B9A (CJK Extension H) is newer than libidn2 2.3.3's Unicode version" },
        { "\U00032B9A9\uA369\u17D3.ss", "U+32B9A (CJK Extension H) is newer than libidn2 2.3.3's Unicode version" },
    };

    // Counts the cases of one file and checks each failure against the known list.
    class Tally {
    public:
        // Only entries with a non-empty reason are loaded, so an entry without a reason counts as
        // unlisted and its failure is reported. Each loaded input starts out as not yet seen
        // failing.
        Tally(std::string file, std::span<const KnownFailure> known)
            : m_file(std::move(file))
        {
            for (const auto& k : known) {
                if (!k.reason.empty())
                    m_known.emplace(std::string(k.input), false);
            }
        }

        // `problems` empty means the case passed.
        void record(const std::string& input, const std::string& problems)
        {
            ++m_total;
            // Lookup uses the exact key string, so callers must build the key the same way the
            // known lists write their inputs.
            const auto known = m_known.find(input);
            if (problems.empty()) {
                // A listed case that now passes fails the test, so the list cannot keep cases that
                // no longer fail.
                if (known != m_known.end())
                    ADD_FAILURE() << m_file << ": known failure now passes, remove it from the list: " << json(input).dump();
                else
                    ++m_passed;
                return;
            }
            // A listed failure is counted and marked as seen; its problem text is not compared
            // with the listed reason.
            if (known != m_known.end()) {
                known->second = true;
                ++m_known_failures;
                return;
            }
            ADD_FAILURE() << m_file << ": " << json(input).dump() << ": " << problems;
        }

        // Runs when the test body ends. It prints the summary and every listed input that never
        // came up failing; that listing only prints and fails nothing.
        ~Tally()
        {
            std::printf("%s: %d passed, %d known failures (of %d)\n", m_file.c_str(), m_passed, m_known_failures, m_total);
            for (const auto& [input, seen] : m_known) {
                if (!seen)
                    std::printf("%s: listed known failure %s was not seen failing\n", m_file.c_str(), json(input).dump().c_str());
            }
        }

    private:
        std::string m_file;
        // Maps each listed input to whether it has been seen failing in this run.
        std::map<std::string, bool> m_known;
        int m_passed { 0 };
        int m_known_failures { 0 };
        int m_total { 0 };
    };

    // Adds one note of the form "name is X, expected Y; " when the values differ. An expected
    // value that is not a string, such as null, means this component goes unchecked.
    void expect_component(std::string& problems, std::string_view name, const std::string& actual, const json& expected)
    {
        if (!expected.is_string())
            return;
        const auto want = expected.get<std::string>();
        if (actual != want)
            problems += std::string(name) + " is " + json(actual).dump() + ", expected " + json(want).dump() + "; ";
    }

    // Maps a component name from the data to the matching accessor. An unknown name returns a
    // marker text that matches no expected value, so it surfaces in the problem report.
    std::string getter(const Url& url, std::string_view name)
    {
        if (name == "href")
            return url.href();
        if (name == "origin")
            return url.origin();
        if (name == "protocol")
            return url.protocol();
        if (name == "username")
            return url.username();
        if (name == "password")
            return url.password();
        if (name == "host")
            return url.host();
        if (name == "hostname")
            return url.hostname();
        if (name == "port")
            return url.port();
        if (name == "pathname")
            return url.pathname();
        if (name == "search")
            return url.search();
        if (name == "hash")
            return url.hash();
        return "<no getter " + std::string(name) + ">";
    }

    // Setter results are ignored, set_href's explicitly, because the cases judge a setter by the
    // components it leaves; an unknown attribute fails the test.
    void apply_setter(Url& url, std::string_view name, std::string_view value)
    {
        if (name == "href")
            (void)url.set_href(value);
        else if (name == "protocol")
            url.set_protocol(value);
        else if (name == "username")
            url.set_username(value);
        else if (name == "password")
            url.set_password(value);
        else if (name == "host")
            url.set_host(value);
        else if (name == "hostname")
            url.set_hostname(value);
        else if (name == "port")
            url.set_port(value);
        else if (name == "pathname")
            url.set_pathname(value);
        else if (name == "search")
            url.set_search(value);
        else if (name == "hash")
            url.set_hash(value);
        else
            ADD_FAILURE() << "no setter " << name;
    }

    // Components compared for every parsed case; origin is checked separately, and only when a
    // case supplies it.
    constexpr std::string_view components[]
        = { "href", "protocol", "username", "password", "host", "hostname", "port", "pathname", "search", "hash" };

    std::string check_url_case(const json& c)
    {
        const auto input = c.at("input").get<std::string>();
        // A null base means the input is parsed on its own; otherwise it is resolved against the
        // given base.
        Expected<Url> parsed = c.at("base").is_null() ? Url::parse(input) : Url::parse(input, c.at("base").get<std::string>());
        const bool expect_failure = c.value("failure", false);
        // For an expected failure, an empty result means the case passed, and a successful parse
        // is reported along with its href.
        if (expect_failure)
            return parsed ? "parsed as " + parsed->href() + ", expected failure" : "";
        if (!parsed)
            return "failed to parse: " + parsed.error();
        std::string problems;
        // c.at requires each of these fields to exist, while a null value among them skips that
        // component.
        for (const auto name : components)
            expect_component(problems, name, getter(*parsed, name), c.at(std::string(name)));
        if (c.contains("origin"))
            expect_component(problems, "origin", parsed->origin(), c.at("origin"));
        // The href must read back as itself.
        const auto again = Url::parse(parsed->href());
        if (!again)
            problems += "href does not parse again: " + again.error() + "; ";
        else if (again->href() != parsed->href())
            problems += "href parses again as " + again->href() + "; ";
        return problems;
    }

    TEST(UrlConformance, UrlTestData)
    {
        const json data = load_wpt_json("url/resources/urltestdata.json");
        ASSERT_TRUE(data.is_array());
        // The empty known list means every case in this file must pass.
        Tally tally("urltestdata.json", {});
        for (const auto& c : data) {
            if (c.is_string())
                continue;
            const std::string key = c.at("input").get<std::string>() + (c.at("base").is_null() ? "" : " against " + c.at("base").get<std::string>());
            tally.record(key, check_url_case(c));
        }
    }

    TEST(UrlConformance, Setters)
    {
        const json data = load_wpt_json("url/resources/setters_tests.json");
        ASSERT_TRUE(data.is_object());
        Tally tally("setters_tests.json", {});
        // The setters file is an object keyed by attribute name, each holding an array of cases,
        // plus a comment entry that is skipped.
        for (const auto& [attribute, cases] : data.items()) {
            if (attribute == "comment")
                continue;
            for (const auto& c : cases) {
                const auto href = c.at("href").get<std::string>();
                const auto value = c.at("new_value").get<std::string>();
                std::string problems;
                auto url = Url::parse(href);
                // An href that fails to parse becomes that case's problem instead of stopping the
                // loop.
                if (!url) {
                    problems = "href does not parse: " + url.error();
                } else {
                    apply_setter(*url, attribute, value);
                    // Only the components named in each case's expected object are compared.
                    for (const auto& [name, expected] : c.at("expected").items())
                        expect_component(problems, name, getter(*url, name), expected);
                }
                tally.record(attribute + " = " + json(value).dump() + " on " + href, problems);
            }
        }
    }

    // Parses "https://" + host + "/x" and checks the host came out as `output` (null: failure).
    std::string check_host_in_url(const std::string& host, const json& output)
    {
        // The host is placed in a fixed https URL with path /x, so host, hostname, pathname and
        // href can all be checked against the expected host.
        const auto url = Url::parse("https://" + host + "/x");
        if (output.is_null())
            return url ? "parsed with host " + json(url->host()).dump() + ", expected failure; " : "";
        if (!url)
            return "failed to parse: " + url.error() + "; ";
        const auto want = output.get<std::string>();
        std::string problems;
        // host and hostname are held to the same value because the URL names no port.
        expect_component(problems, "host", url->host(), want);
        expect_component(problems, "hostname", url->hostname(), want);
        expect_component(problems, "pathname", url->pathname(), "/x");
        expect_component(problems, "href", url->href(), "https://" + want + "/x");
        return problems;
    }

    TEST(UrlConformance, ToAscii)
    {
        const json data = load_wpt_json("url/resources/toascii.json");
        ASSERT_TRUE(data.is_array());
        // Each of this file's inputs can appear in the toascii list above.
        Tally tally("toascii.json", toascii_known_failures);
        for (const auto& c : data) {
            if (c.is_string())
                continue;
            const auto input = c.at("input").get<std::string>();
            const json& output = c.at("output");
            std::string problems = check_host_in_url(input, output);
            for (const std::string_view setter : { "host", "hostname" }) {
                auto url = Url::parse("https://x/x");
                apply_setter(*url, setter, input);
                // For an input expected to fail, the setter must leave the host as x; otherwise it
                // must yield the same output that parsing does.
                const json want = output.is_null() ? json("x") : output;
                std::string found;
                expect_component(found, setter, getter(*url, setter), want);
                if (!found.empty())
                    problems += "after setting " + std::string(setter) + ": " + found;
            }
            // All three checks share one record, so a case fails if any of the parse or the two
            // setters disagrees.
            tally.record(input, problems);
        }
    }

    // Percent-encodes the characters that end a host in a URL string, so an IDNA input that
    // contains them stays inside the host instead of spilling into a port, path, query or
    // fragment.
    std::string encode_host_ending_code_points(const std::string& input)
    {
        std::string out;
        // Only these single ASCII characters are matched; UTF-8 continuation bytes never equal
        // them, so multibyte code points are copied intact.
        for (const char c : input) {
            switch (c) {
            case ':': out += "%3A"; break;
            case '/': out += "%2F"; break;
            case '?': out += "%3F"; break;
            case '#': out += "%23"; break;
            case '\\': out += "%5C"; break;
            default: out.push_back(c);
            }
        }
        return out;
    }

    TEST(UrlConformance, IdnaTestV2)
    {
        const json data = load_wpt_json("url/resources/IdnaTestV2.json");
        ASSERT_TRUE(data.is_array());
        Tally tally("IdnaTestV2.json", idna_known_failures);
        for (const auto& c : data) {
            if (c.is_string())
                continue;
            const auto input = c.at("input").get<std::string>();
            // Empty inputs are skipped and never recorded in the tally.
            if (input.empty())
                continue;
            // The tally is keyed by the unencoded input, which is the form the IDNA known list
            // uses.
            tally.record(input, check_host_in_url(encode_host_ending_code_points(input), c.at("output")));
        }
    }

}
}
