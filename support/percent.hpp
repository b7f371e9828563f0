// Percent-decoding, and the lossy UTF-8 decoding that goes with it: a command name arrives
// percent-encoded in a URL path and may decode to bytes that are not UTF-8, which must still
// become text. Pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace corvane::support {

// Every `%` followed by two hexadecimal digits becomes that byte; everything else, a `%` without
// two digits after it included, is kept as it is. The result is a byte string, not always UTF-8.
std::string percent_decode(std::string_view input);

// Valid UTF-8 text of `bytes`: every ill-formed sequence (each maximal subpart of one) becomes
// U+FFFD, the way a browser decodes UTF-8 without a byte order mark.
std::string utf8_lossy(std::string_view bytes);

// The code points of `bytes`, with the replacements of utf8_lossy.
std::u32string utf8_code_points(std::string_view bytes);

// Appends the UTF-8 form of a code point (U+FFFD for a surrogate or a value above U+10FFFF).
void append_utf8(std::string& out, char32_t code_point);

// The value of a hexadecimal digit (either case), or -1 for any other character.
constexpr int hex_digit_value(char32_t c)
{
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A' + 10);
    return -1;
}

inline std::string percent_decode_utf8_lossy(std::string_view input) { return utf8_lossy(percent_decode(input)); }

}
