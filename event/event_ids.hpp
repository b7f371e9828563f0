// Event ids: one counter shared by native and page registrations, so an id names one
// registration whichever side made it. Starts at 0 and wraps at 2^32.
#pragma once

#include <cstdint>

namespace corvane::event {

using EventId = std::uint32_t;

}
