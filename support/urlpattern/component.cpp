// Component compilation and matching.
#include "support/urlpattern/component.hpp"

#include <algorithm>
#include <array>

namespace corvane::urlpattern {

namespace {

    // ".*" stops at line terminators, which canonical components never contain but a
    // dictionary input might, so those still go through the regexp.
    bool has_line_terminator(std::string_view input)
    {
        // The checks are for LF and CR, then the UTF-8 forms of U+2028 and U+2029.
        return input.find_first_of("\n\r") != std::string_view::npos
            || input.find("\xE2\x80\xA8") != std::string_view::npos
            || input.find("\xE2\x80\xA9") != std::string_view::npos;
    }

}

PatternOptions const default_options { "", "", false };
PatternOptions const hostname_options { ".", "", false };
PatternOptions const pathname_options { "/", "/", false };

support::Expected<Component> Component::compile(
    std::string_view input, EncodingCallback const& encode, PatternOptions const& options)
{
    // The encoding callback is applied by the pattern parser to fixed text, and its failure ends
    // compilation here.
    auto parts = parse_pattern_string(input, options, encode);
    if (!parts)
        return tl::unexpected(parts.error());
    // The names are in capture-group order; exec pairs them with the captures by index.
    auto generated = generate_regexp_and_names(*parts, options);
    // The regexp is compiled even when a shortcut is chosen below, because an Everything component
    // still needs it for input with line terminators.
    auto regexp = EcmaRegexp::compile(generated.regexp, options.ignore_case);
    if (!regexp)
        return tl::unexpected(regexp.error());
    Component component;
    component.m_pattern_string = generate_pattern_string(*parts, options);
    component.m_regexp = std::move(*regexp);
    component.m_names = std::move(generated.names);
    component.m_has_regexp_groups
        = std::any_of(parts->begin(), parts->end(), [](Part const& part) { return part.type == PartType::Regexp; });
    // Most components of real patterns are "*" or plain text; matching those needs no regexp.
    if (parts->size() == 1 && (*parts)[0].type == PartType::FullWildcard && (*parts)[0].prefix.empty()
        && (*parts)[0].suffix.empty() && (*parts)[0].modifier == PartModifier::None) {
        // A lone "*" with no prefix, suffix or modifier matches any input without a line
        // terminator, and no regexp runs.
        component.m_shortcut = Shortcut::Everything;
    } else if (!options.ignore_case && std::all_of(parts->begin(), parts->end(), [](Part const& part) {
                   return part.type == PartType::FixedText && part.modifier == PartModifier::None;
               })) {
        component.m_shortcut = Shortcut::Exact;
        for (auto const& part : *parts)
            component.m_exact += part.value;
    }
    return component;
}

bool Component::matches(std::string_view input) const
{
    switch (m_shortcut) {
    case Shortcut::Everything:
        if (!has_line_terminator(input))
            return true;
        break;
    case Shortcut::Exact:
        return input == m_exact;
    case Shortcut::None:
        break;
    }
    // This is reached by None components, and by Everything components whose input contains a line
    // terminator.
    return m_regexp->matches(input);
}

std::optional<ComponentResult> Component::exec(std::string_view input) const
{
    // For a None component this runs the regexp once here and again in the exec call below.
    if (!matches(input))
        return std::nullopt;
    ComponentResult result;
    result.input = std::string(input);
    // Fixed text has no groups, so the result carries only the input.
    if (m_shortcut == Shortcut::Exact)
        return result;
    if (m_shortcut == Shortcut::Everything && !has_line_terminator(input)) {
        // The whole input becomes the value of the lone wildcard's group, taken as the first name.
        result.groups.emplace(m_names.front(), std::string(input));
        return result;
    }
    auto captures = m_regexp->exec(input);
    if (!captures)
        return std::nullopt;
    for (std::size_t i = 0; i < m_names.size(); ++i)
        result.groups.emplace(m_names[i], i < captures->size() ? (*captures)[i] : std::nullopt);
    return result;
}

bool Component::matches_special_scheme() const
{
    // The component counts as special if it matches any one of these six names. For example,
    // "http{s}?" matches "http".
    static constexpr std::array<std::string_view, 6> special = { "ftp", "file", "http", "https", "ws", "wss" };
    return std::any_of(special.begin(), special.end(), [&](std::string_view scheme) { return matches(scheme); });
}

}
