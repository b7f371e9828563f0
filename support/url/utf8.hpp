// UTF-8 helpers for the URL parser: validation, decoding with U+FFFD replacement, encoding.
// Decoding follows the Encoding Standard's UTF-8 decoder, so each maximal invalid subpart becomes
// one U+FFFD, as a browser would turn the same bytes into a string.
#pragma once

#include <string>
#include <string_view>

namespace corvane::url {

bool is_valid_utf8(std::string_view text);

// Decodes `text` into code points, replacing invalid sequences with U+FFFD.
std::u32string decode_utf8(std::string_view text);

void append_utf8(std::string& out, char32_t code_point);

// Appends `text` to `out` with every invalid sequence replaced by the UTF-8 form of U+FFFD.
void append_repaired_utf8(std::string& out, std::string_view text);

}
