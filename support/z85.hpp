// Z85: binary to printable text, 4 bytes (read as a big-endian 32-bit number) to 5 characters
// of an 85-character alphabet that needs no escaping in JavaScript, JSON or HTTP header values.
// Used for the invoke key. Pure functions, any thread.
#pragma once

#include "support/expected.hpp"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::support {

// Fails unless the length is a multiple of 4.
Expected<std::string> z85_encode(std::span<const std::byte> bytes);

// Fails unless the length is a multiple of 5 and every group is alphabet characters whose value
// fits in 32 bits.
Expected<std::vector<std::byte>> z85_decode(std::string_view text);

}
