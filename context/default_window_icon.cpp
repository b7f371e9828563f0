// The artwork is described in unit coordinates and sampled on a 4 x 4 grid per pixel, so every
// size gets the same shape with smooth edges.
#include "context/default_window_icon.hpp"

#include <algorithm>
#include <cmath>

namespace qdx {

namespace {

    constexpr double teal[3] = { 0x12, 0x9C, 0x9A };
    constexpr double white[3] = { 0xFF, 0xFF, 0xFF };

    // The background: a square inset by 3 % with corners of radius 22 %.
    bool in_rounded_square(double x, double y)
    {
        constexpr double inset = 0.03;
        constexpr double radius = 0.22;
        const double left = inset + radius;
        const double right = 1.0 - inset - radius;
        const double cx = std::clamp(x, left, right);
        const double cy = std::clamp(y, left, right);
        if (x < inset || x > 1.0 - inset || y < inset || y > 1.0 - inset)
            return false;
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
    }

    double distance_to_segment(double x, double y, double x0, double y0, double x1, double y1)
    {
        const double dx = x1 - x0;
        const double dy = y1 - y0;
        const double t = std::clamp(((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        const double px = x0 + t * dx - x;
        const double py = y0 + t * dy - y;
        return std::sqrt(px * px + py * py);
    }

    // The letter: a ring with a short diagonal tail through its lower right.
    bool in_letter_q(double x, double y)
    {
        constexpr double cx = 0.5;
        constexpr double cy = 0.47;
        const double r = std::hypot(x - cx, y - cy);
        if (r >= 0.185 && r <= 0.29)
            return true;
        return distance_to_segment(x, y, 0.56, 0.56, 0.76, 0.78) <= 0.055;
    }

}

std::vector<std::uint8_t> draw_app_icon(std::uint32_t size)
{
    constexpr int samples = 4;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4, 0);
    for (std::uint32_t row = 0; row < size; ++row) {
        for (std::uint32_t column = 0; column < size; ++column) {
            int background = 0;
            int letter = 0;
            for (int sy = 0; sy < samples; ++sy) {
                for (int sx = 0; sx < samples; ++sx) {
                    const double x = (column + (sx + 0.5) / samples) / size;
                    const double y = (row + (sy + 0.5) / samples) / size;
                    if (!in_rounded_square(x, y))
                        continue;
                    ++background;
                    if (in_letter_q(x, y))
                        ++letter;
                }
            }
            auto* pixel = &rgba[(static_cast<std::size_t>(row) * size + column) * 4];
            if (background == 0)
                continue;
            // Colour among the covered samples; alpha is the coverage of the square.
            const double white_share = static_cast<double>(letter) / background;
            for (int channel = 0; channel < 3; ++channel) {
                const double value = teal[channel] + (white[channel] - teal[channel]) * white_share;
                pixel[channel] = static_cast<std::uint8_t>(std::lround(value));
            }
            pixel[3] = static_cast<std::uint8_t>(std::lround(255.0 * background / (samples * samples)));
        }
    }
    return rgba;
}

}
