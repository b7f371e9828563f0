// EcmaRegexp: a regular expression written in ECMAScript syntax (read as the `v` flag reads it),
// translated to PCRE2 and compiled once. Patterns ECMAScript rejects are rejected here too.
// A compiled EcmaRegexp is immutable and may be used from any thread.
#pragma once

#include "support/expected.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::urlpattern {

class EcmaRegexp {
public:
    using Captures = std::vector<std::optional<std::string>>;

    static support::Expected<EcmaRegexp> compile(std::string_view source, bool ignore_case);

    // The PCRE2 pattern the source was translated to, for diagnostics and tests.
    const std::string& translated() const;

    // Whether the whole subject matches (the translated pattern is anchored by its source).
    bool matches(std::string_view subject) const;
    // The unnamed capture groups of the source, in order, or nothing when it does not match.
    // Named groups inside the source capture too, but callers address groups by position in the
    // source's own numbering of unnamed groups, so they are left out.
    std::optional<Captures> exec(std::string_view subject) const;

private:
    struct State;
    std::shared_ptr<const State> m_state;
};

// The PCRE2 translation alone: fails when the source is not a valid `v`-flag pattern.
struct TranslatedRegexp {
    std::string pcre2;
    std::vector<std::uint32_t> unnamed_groups; // PCRE2 group numbers of the source's unnamed groups
    std::uint32_t group_count { 0 };
};
support::Expected<TranslatedRegexp> translate_ecma_regexp(std::string_view source);

}
