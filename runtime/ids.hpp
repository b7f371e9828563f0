// Window and web view ids: 32-bit numbers that name native objects across the platform seam.
// Labels are what the application talks about; ids are what messages and backends carry.
#pragma once

#include <compare>
#include <cstdint>

namespace corvane::runtime {

struct WindowId {
    std::uint32_t value {};
    auto operator<=>(const WindowId&) const = default;
};

struct WebviewId {
    std::uint32_t value {};
    auto operator<=>(const WebviewId&) const = default;
};

}
