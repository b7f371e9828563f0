// UrlPattern: the WHATWG URL Pattern Standard: constructor strings, component compilation to
// ECMAScript-compatible regular expressions (PCRE2), and test/exec against URLs.
// Parsing and matching never throw; malformed patterns give a failure value. A compiled
// pattern is immutable and may be shared between threads.
#pragma once

#include "support/expected.hpp"
#include "support/url/url.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::urlpattern {

using support::Expected;

// The dictionary form (URLPatternInit).
struct UrlPatternInit {
    std::optional<std::string> protocol;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<std::string> hostname;
    std::optional<std::string> port;
    std::optional<std::string> pathname;
    std::optional<std::string> search;
    std::optional<std::string> hash;
    std::optional<std::string> base_url;
};

struct UrlPatternOptions {
    bool ignore_case { false };
};

struct ComponentResult {
    std::string input;
    // Group name to value; an optional group that did not participate has no value.
    std::map<std::string, std::optional<std::string>> groups;
};

struct UrlPatternResult {
    ComponentResult protocol, username, password, hostname, port, pathname, search, hash;
};

// Parses a constructor string into a dictionary. A base URL is recorded as the dictionary's
// base_url; create() resolves the missing components against it, as for a dictionary pattern.
Expected<UrlPatternInit> parse_constructor_string(
    std::string_view input, std::optional<std::string_view> base_url = {});

class UrlPattern {
public:
    // new URLPattern(string, baseURL?, options)
    static Expected<UrlPattern> create(
        std::string_view input, std::optional<std::string_view> base_url = {}, UrlPatternOptions options = {});
    // new URLPattern(init, options)
    static Expected<UrlPattern> create(const UrlPatternInit& init, UrlPatternOptions options = {});

    // The component pattern strings, as the getters of URLPattern return them.
    const std::string& protocol() const;
    const std::string& username() const;
    const std::string& password() const;
    const std::string& hostname() const;
    const std::string& port() const;
    const std::string& pathname() const;
    const std::string& search() const;
    const std::string& hash() const;
    bool has_regexp_groups() const;

    // test()/exec() with a URL string (and optional base) or a dictionary. An input that does
    // not parse as a URL (or a base URL that does not parse) simply does not match; the failure
    // value is kept for callers that may one day be told about malformed inputs.
    Expected<bool> test(std::string_view input, std::optional<std::string_view> base_url = {}) const;
    Expected<bool> test(const UrlPatternInit& input) const;
    Expected<std::optional<UrlPatternResult>> exec(
        std::string_view input, std::optional<std::string_view> base_url = {}) const;
    Expected<std::optional<UrlPatternResult>> exec(const UrlPatternInit& input) const;

    // Matching of an already parsed URL: the hot path of the access check.
    bool test(const url::Url& url) const;

private:
    struct Compiled;
    std::shared_ptr<const Compiled> m_compiled;
};

}
