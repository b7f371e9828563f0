// Pattern strings to part lists, and part lists back to the two forms the matcher needs: the
// regular expression (with its group names) and the normalized pattern string.
#pragma once

#include "support/expected.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::urlpattern {

enum class PartType { FixedText, Regexp, SegmentWildcard, FullWildcard };
enum class PartModifier { None, Optional, ZeroOrMore, OneOrMore };

struct Part {
    PartType type { PartType::FixedText };
    std::string value;
    PartModifier modifier { PartModifier::None };
    std::string name;
    std::string prefix;
    std::string suffix;
};

// Per-component options: the delimiter bounds a segment wildcard (`.` in hostnames, `/` in
// pathnames), and a prefix character right before a group becomes that group's prefix.
struct PatternOptions {
    std::string delimiter_code_point;
    std::string prefix_code_point;
    bool ignore_case { false };
};

// Canonicalizes the fixed text of one component; a failure rejects the pattern.
using EncodingCallback = std::function<support::Expected<std::string>(std::string_view)>;

support::Expected<std::vector<Part>> parse_pattern_string(
    std::string_view input, PatternOptions const& options, EncodingCallback const& encode);

struct RegexpAndNames {
    std::string regexp; // ECMAScript syntax, as the `v` flag reads it
    std::vector<std::string> names;
};

RegexpAndNames generate_regexp_and_names(std::vector<Part> const& parts, PatternOptions const& options);
std::string generate_pattern_string(std::vector<Part> const& parts, PatternOptions const& options);

std::string escape_pattern_string(std::string_view input);
std::string escape_regexp_string(std::string_view input);

}
