// Random bytes from the operating system's entropy source, for secrets such as the invoke key.
// Any thread.
#pragma once

#include "support/expected.hpp"

#include <cstddef>
#include <span>

namespace corvane::support {

// Fills all of `out` or fails with the operating system's error text. Blocks only until the
// kernel's pool is first initialised after boot.
Expected<void> fill_random(std::span<std::byte> out);

}
