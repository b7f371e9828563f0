// Small UTF-8 helpers for the URL Pattern code: the standard walks its inputs code point by
// code point, while we keep every string in UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::urlpattern::detail {

// Decodes the code point starting at `index` and stores the index just past it in `next`.
// A malformed sequence decodes as U+FFFD and consumes one byte, so a walk always advances.
char32_t decode_utf8(std::string_view text, std::size_t index, std::size_t& next);

void append_utf8(std::string& out, char32_t code_point);

// The identifier rules of ECMAScript (ID_Start / ID_Continue plus `$`, `_` and the joiners),
// which name the groups of a pattern.
bool is_valid_name_code_point(char32_t code_point, bool first);

}
