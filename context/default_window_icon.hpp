// The application's artwork, drawn in code: a rounded teal square with a white "Q". The window
// icon is its 32 x 32 form; the packaging exports larger sizes of the same drawing.
#pragma once

#include <cstdint>
#include <vector>

namespace qdx {

// `size` x `size` pixels of 8-bit straight-alpha RGBA, rows top to bottom (4 * size * size bytes).
std::vector<std::uint8_t> draw_app_icon(std::uint32_t size);

inline constexpr std::uint32_t default_window_icon_size = 32;

}
