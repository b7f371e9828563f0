// Punycode (RFC 3492), for the labels of internationalized domain names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::url {

// Encodes code points into the ASCII form, without the "xn--" prefix; nothing on overflow.
std::optional<std::string> punycode_encode(std::u32string_view input);

// Decodes the ASCII form (without "xn--"); nothing when malformed or out of range.
std::optional<std::u32string> punycode_decode(std::string_view input);

}
