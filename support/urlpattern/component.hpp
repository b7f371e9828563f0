// One compiled component of a URL pattern: its normalized pattern string, its regular
// expression with group names, and a shortcut for the common shapes ("*" and plain text) that
// needs no regular expression at match time.
#pragma once

#include "support/expected.hpp"
#include "support/urlpattern/ecma_regexp.hpp"
#include "support/urlpattern/pattern_parser.hpp"
#include "support/urlpattern/url_pattern.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::urlpattern {

class Component {
public:
    static support::Expected<Component> compile(
        std::string_view input, EncodingCallback const& encode, PatternOptions const& options);

    const std::string& pattern_string() const { return m_pattern_string; }
    bool has_regexp_groups() const { return m_has_regexp_groups; }

    bool matches(std::string_view input) const;
    std::optional<ComponentResult> exec(std::string_view input) const;

    // Whether the component matches one of the special schemes (only meaningful for protocols).
    bool matches_special_scheme() const;

private:
    enum class Shortcut { None, Everything, Exact };

    std::string m_pattern_string;
    std::optional<EcmaRegexp> m_regexp;
    std::vector<std::string> m_names;
    bool m_has_regexp_groups { false };
    Shortcut m_shortcut { Shortcut::None };
    std::string m_exact; // the text of an Exact component
};

extern PatternOptions const default_options;
extern PatternOptions const hostname_options;
extern PatternOptions const pathname_options;

}
