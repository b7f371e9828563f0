// Shell-style glob patterns over labels: `*` any sequence (including none), `?` any one
// character, `[...]` a class (`[!...]` negated, ranges `a-z`), every other character itself,
// case-sensitively, over the whole text. Characters are Unicode code points (UTF-8 input).
#pragma once

#include "support/expected.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace corvane::support {

class GlobPattern {
public:
    // Fails on a malformed pattern (an unclosed class, for example).
    static Expected<GlobPattern> parse(std::string_view pattern);

    bool matches(std::string_view text) const;
    const std::string& text() const { return m_text; }

private:
    struct Token;
    std::string m_text;
    std::vector<Token> m_tokens;
};

}
