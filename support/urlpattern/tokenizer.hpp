// Tokenizer of URL Pattern strings. The strict policy fails on a malformed name, regexp or
// escape; the lenient one (used by the constructor-string parser, which only needs to find the
// component boundaries) turns them into InvalidChar tokens instead.
#pragma once

#include "support/expected.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::urlpattern {

enum class TokenType { Open, Close, Regexp, Name, Char, EscapedChar, OtherModifier, Asterisk, End, InvalidChar };

enum class TokenizePolicy { Strict, Lenient };

struct Token {
    TokenType type { TokenType::End };
    std::size_t index { 0 }; // byte offset of the token in the input
    std::string value;
};

support::Expected<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy);

}
