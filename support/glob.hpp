// Shell-style glob patterns over labels: `*` any sequence (including none), `?` any one
// character, `[...]` a class (`[!...]` negated, ranges `a-z`), every other character itself,
// case-sensitively, over the whole text. Characters are Unicode code points (UTF-8 input).
// A parsed pattern is immutable: any thread may match with it.
#pragma once

#include "support/expected.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::support {

class GlobPattern {
public:
    // Fails on a malformed pattern (an unclosed class, for example).
    static Expected<GlobPattern> parse(std::string_view pattern);

    bool matches(std::string_view text) const;
    const std::string& text() const { return m_text; }

private:
    struct Token {
        enum class Kind { Literal, AnyOne, AnySequence, Class };
        Kind kind { Kind::Literal };
        char32_t literal { 0 };
        bool negated { false };
        std::vector<std::pair<char32_t, char32_t>> ranges; // inclusive, for a class
    };

    bool matches_code_points(std::u32string_view text) const;

    std::string m_text;
    std::vector<Token> m_tokens;
};

}
