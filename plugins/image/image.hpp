// Image: raw RGBA pixels a page keeps as a native resource (menu icons use them).
#pragma once

#include "core/resource_table.hpp"

#include <cstdint>
#include <vector>

namespace corvane::plugins {

struct Image : Resource {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width;
    std::uint32_t height;
};

}
