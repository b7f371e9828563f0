// Image: raw RGBA pixels kept as a native resource, so that a page can make an image once and
// hand its id to other commands (a menu icon, say). Nothing checks that the byte count matches
// the size: the commands that draw an image decide what to do with a short or long buffer.
#pragma once

#include "base/resource_table.hpp"

#include <cstdint>
#include <vector>

namespace corvane::plugins {

struct Image : Resource {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width {};
    std::uint32_t height {};
};

}
