// URL Pattern conformance: every case of web-platform-tests' urlpatterntestdata.json, run
// through the constructor and exec(), with the data read from the shared conformance folder.
#include "support/url/url.hpp"
#include "support/urlpattern/url_pattern.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

namespace corvane::urlpattern {
namespace {

    using nlohmann::json;

    // Lone UTF-16 surrogate escapes are not valid JSON for nlohmann; JavaScript turns them into
    // U+FFFD when it makes a USVString, and the expectations assume that.
    std::string replace_lone_surrogates(std::string const& text)
    {
        auto const hex_at = [&](std::size_t i) -> long {
            if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u')
                return -1;
            long value = 0;
            for (std::size_t j = i + 2; j < i + 6; ++j) {
                char const c = text[j];
                int digit = (c >= '0' && c <= '9') ? c - '0'
                    : (c >= 'a' && c <= 'f')       ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F')       ? c - 'A' + 10
                                                   : -1;
                if (digit < 0)
                    return -1;
                value = value * 16 + digit;
            }
            return value;
        };
        std::string out;
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size();) {
            if (text[i] != '\\') {
                out.push_back(text[i++]);
                continue;
            }
            long const unit = hex_at(i);
            if (unit < 0) {
                out.append(text, i, 2); // any other escape, including an escaped backslash
                i += 2;
                continue;
            }
            bool const high = unit >= 0xD800 && unit <= 0xDBFF;
            bool const low = unit >= 0xDC00 && unit <= 0xDFFF;
            if (high) {
                long const next = hex_at(i + 6);
                if (next >= 0xDC00 && next <= 0xDFFF) {
                    out.append(text, i, 12);
                    i += 12;
                    continue;
                }
            }
            out += (high || low) ? std::string("\\ufffd") : text.substr(i, 6);
            i += 6;
        }
        return out;
    }

    json load_cases()
    {
        std::ifstream file(std::string(QDX_CONFORMANCE_DIR) + "/urlpattern/resources/urlpatterntestdata.json");
        std::stringstream buffer;
        buffer << file.rdbuf();
        try {
            return json::parse(replace_lone_surrogates(buffer.str()));
        } catch (json::exception const& e) {
            ADD_FAILURE() << "cannot read urlpatterntestdata.json: " << e.what();
            return json::array();
        }
    }

    constexpr char const* component_names[]
        = { "protocol", "username", "password", "hostname", "port", "pathname", "search", "hash" };

    UrlPatternInit init_from(json const& object)
    {
        UrlPatternInit init;
        auto const take = [&](char const* key, std::optional<std::string>& out) {
            if (object.contains(key))
                out = object.at(key).get<std::string>();
        };
        take("protocol", init.protocol);
        take("username", init.username);
        take("password", init.password);
        take("hostname", init.hostname);
        take("port", init.port);
        take("pathname", init.pathname);
        take("search", init.search);
        take("hash", init.hash);
        take("baseURL", init.base_url);
        return init;
    }

    std::string const& pattern_component(UrlPattern const& pattern, std::string_view name)
    {
        if (name == "protocol")
            return pattern.protocol();
        if (name == "username")
            return pattern.username();
        if (name == "password")
            return pattern.password();
        if (name == "hostname")
            return pattern.hostname();
        if (name == "port")
            return pattern.port();
        if (name == "pathname")
            return pattern.pathname();
        if (name == "search")
            return pattern.search();
        return pattern.hash();
    }

    ComponentResult const& result_component(UrlPatternResult const& result, std::string_view name)
    {
        if (name == "protocol")
            return result.protocol;
        if (name == "username")
            return result.username;
        if (name == "password")
            return result.password;
        if (name == "hostname")
            return result.hostname;
        if (name == "port")
            return result.port;
        if (name == "pathname")
            return result.pathname;
        if (name == "search")
            return result.search;
        return result.hash;
    }

    // Constructs the pattern from the case's argument list; nothing when the arguments
    // themselves make the constructor throw (a base URL next to a dictionary, misplaced options).
    Expected<UrlPattern> construct(json const& args)
    {
        if (args.empty())
            return UrlPattern::create(UrlPatternInit {});
        std::optional<std::string> base;
        UrlPatternOptions options;
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (args[i].is_string()) {
                if (i != 1)
                    return support::failure("base URL after the options");
                base = args[i].get<std::string>();
            } else if (args[i].is_object()) {
                options.ignore_case = args[i].value("ignoreCase", false);
            }
        }
        if (args[0].is_string())
            return UrlPattern::create(args[0].get<std::string>(), base, options);
        if (base)
            return support::failure("a dictionary pattern takes no base URL");
        return UrlPattern::create(init_from(args[0]), options);
    }

    // The component a case expects when expected_obj leaves it out (see the data's README).
    std::string fallback_component(json const& entry, std::string const& name)
    {
        if (entry.contains("exactly_empty_components")) {
            for (auto const& empty : entry["exactly_empty_components"])
                if (empty == name)
                    return "";
        }
        json const& args = entry["pattern"];
        bool const dictionary = !args.empty() && args[0].is_object();
        auto const set = [&](char const* key) { return dictionary && args[0].contains(key); };
        if (set(name.c_str()))
            return args[0][name].get<std::string>();
        static std::map<std::string, std::vector<char const*>> const earlier = {
            { "protocol", {} },
            { "username", {} },
            { "password", {} },
            { "hostname", { "protocol" } },
            { "port", { "protocol", "hostname" } },
            { "pathname", { "protocol", "hostname", "port" } },
            { "search", { "protocol", "hostname", "port", "pathname" } },
            { "hash", { "protocol", "hostname", "port", "pathname", "search" } },
        };
        for (auto const* key : earlier.at(name))
            if (set(key))
                return "*";
        std::optional<std::string> base_text;
        if (dictionary && args[0].contains("baseURL"))
            base_text = args[0]["baseURL"].get<std::string>();
        else if (args.size() > 1 && args[1].is_string())
            base_text = args[1].get<std::string>();
        if (base_text && name != "username" && name != "password") {
            if (auto base = url::Url::parse(*base_text)) {
                if (name == "protocol")
                    return base->scheme();
                if (name == "hostname")
                    return base->hostname();
                if (name == "port")
                    return base->port();
                if (name == "pathname")
                    return base->pathname();
                if (name == "search")
                    return base->query_record().value_or("");
                return base->fragment_record().value_or("");
            }
        }
        return "*";
    }

    // Runs one case; returns the differences from the expectations (empty when it passes).
    std::vector<std::string> run_case(json const& entry)
    {
        std::vector<std::string> problems;
        auto pattern = construct(entry["pattern"]);
        json const& expected_obj = entry.contains("expected_obj") ? entry["expected_obj"] : json();
        if (expected_obj == "error") {
            if (pattern)
                problems.push_back("constructor succeeded, expected an error");
            return problems;
        }
        if (!pattern) {
            problems.push_back("constructor failed: " + pattern.error());
            return problems;
        }
        for (std::string const name : component_names) {
            std::string const expected = expected_obj.is_object() && expected_obj.contains(name)
                ? expected_obj[name].get<std::string>()
                : fallback_component(entry, name);
            if (pattern_component(*pattern, name) != expected)
                problems.push_back(
                    name + " is `" + pattern_component(*pattern, name) + "`, expected `" + expected + "`");
        }
        if (!entry.contains("expected_match"))
            return problems;

        json const& inputs = entry.contains("inputs") ? entry["inputs"] : json::array();
        json const& expected_match = entry["expected_match"];
        Expected<std::optional<UrlPatternResult>> result = std::optional<UrlPatternResult>();
        bool argument_error = false;
        if (inputs.empty()) {
            result = pattern->exec(UrlPatternInit {});
        } else if (inputs[0].is_string()) {
            std::optional<std::string> base;
            if (inputs.size() > 1)
                base = inputs[1].get<std::string>();
            result = pattern->exec(inputs[0].get<std::string>(), base);
        } else if (inputs.size() > 1) {
            argument_error = true; // a dictionary input takes no base URL
        } else {
            result = pattern->exec(init_from(inputs[0]));
        }
        if (expected_match == "error") {
            if (!argument_error && result)
                problems.push_back("exec succeeded, expected an error");
            return problems;
        }
        if (argument_error || !result) {
            problems.push_back("exec failed");
            return problems;
        }
        if (expected_match.is_null()) {
            if (result->has_value())
                problems.push_back("matched, expected no match");
            return problems;
        }
        if (!result->has_value()) {
            problems.push_back("no match, expected a match");
            return problems;
        }
        std::set<std::string> exactly_empty;
        if (entry.contains("exactly_empty_components"))
            for (auto const& name : entry["exactly_empty_components"])
                exactly_empty.insert(name.get<std::string>());
        for (std::string const name : component_names) {
            ComponentResult const& actual = result_component(**result, name);
            std::string expected_input;
            std::map<std::string, std::optional<std::string>> expected_groups;
            if (expected_match.contains(name)) {
                expected_input = expected_match[name]["input"].get<std::string>();
                for (auto const& [key, value] : expected_match[name]["groups"].items())
                    expected_groups[key]
                        = value.is_null() ? std::nullopt : std::optional<std::string>(value.get<std::string>());
            } else if (!exactly_empty.count(name)) {
                expected_groups["0"] = "";
            }
            if (actual.input != expected_input)
                problems.push_back(name + " input is `" + actual.input + "`, expected `" + expected_input + "`");
            if (actual.groups != expected_groups) {
                std::string text;
                for (auto const& [key, value] : actual.groups)
                    text += key + "=" + (value ? *value : "(undefined)") + " ";
                problems.push_back(name + " groups differ: got " + text);
            }
        }
        return problems;
    }

    // Cases we knowingly fail, keyed by their pattern and inputs, with the reason.
    std::map<std::string, std::string> const& known_failures()
    {
        static std::map<std::string, std::string> const cases = {};
        return cases;
    }

    TEST(UrlPatternConformance, TestData)
    {
        json const cases = load_cases();
        ASSERT_TRUE(cases.is_array());
        ASSERT_FALSE(cases.empty());
        std::size_t passed = 0;
        std::size_t known = 0;
        std::size_t total = 0;
        for (auto const& entry : cases) {
            if (!entry.is_object())
                continue;
            ++total;
            std::string const key
                = entry["pattern"].dump() + " " + (entry.contains("inputs") ? entry["inputs"].dump() : "");
            std::vector<std::string> problems;
            try {
                problems = run_case(entry);
            } catch (json::exception const& e) {
                problems.push_back(std::string("malformed case: ") + e.what());
            }
            auto const known_failure = known_failures().find(key);
            if (problems.empty()) {
                ++passed;
                if (known_failure != known_failures().end())
                    ADD_FAILURE() << "listed as a known failure but passes: " << key;
                continue;
            }
            if (known_failure != known_failures().end()) {
                ++known;
                continue;
            }
            std::string text;
            for (auto const& problem : problems)
                text += "\n  " + problem;
            ADD_FAILURE() << key << text;
        }
        std::cout << "urlpatterntestdata.json: " << passed << " passed, " << known << " known failures (of " << total
                  << ")\n";
        EXPECT_EQ(passed + known, total);
    }

}
}
