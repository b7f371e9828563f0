// The words of windows that every layer shares: the theme, colours, and positions and sizes in
// the two units of the window system. Physical units are device pixels
// (integers); logical units are device-independent (doubles). physical = logical × scale
// factor, rounded half away from zero, because that is what pages and the window shell agree on.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace corvane::runtime {

enum class Theme { Light, Dark };

// Straight RGBA, 0–255 per channel.
struct Color {
    std::uint8_t red {};
    std::uint8_t green {};
    std::uint8_t blue {};
    std::uint8_t alpha { 255 };
    bool operator==(const Color&) const = default;
};

// Straight (not premultiplied) 8-bit RGBA, rows top to bottom: 4 × width × height bytes.
struct RgbaImage {
    std::vector<std::uint8_t> rgba {};
    std::uint32_t width {};
    std::uint32_t height {};
    bool operator==(const RgbaImage&) const = default;
};

struct PhysicalSize {
    std::uint32_t width {};
    std::uint32_t height {};
    bool operator==(const PhysicalSize&) const = default;
};

struct PhysicalPosition {
    std::int32_t x {};
    std::int32_t y {};
    bool operator==(const PhysicalPosition&) const = default;
};

// The cursor and drag positions keep fractions of a physical pixel.
struct PhysicalPoint {
    double x {};
    double y {};
    bool operator==(const PhysicalPoint&) const = default;
};

struct LogicalSize {
    double width {};
    double height {};
    bool operator==(const LogicalSize&) const = default;
};

struct LogicalPosition {
    double x {};
    double y {};
    bool operator==(const LogicalPosition&) const = default;
};

struct LogicalRect {
    LogicalPosition position;
    LogicalSize size;
    bool operator==(const LogicalRect&) const = default;
};

struct Monitor {
    std::optional<std::string> name;
    PhysicalSize size;
    PhysicalPosition position;
    PhysicalSize work_area_size;
    PhysicalPosition work_area_position;
    double scale_factor { 1.0 };
    bool operator==(const Monitor&) const = default;
};

// Rounds half away from zero and saturates at the bounds of T: a window system may hand us any
// double (a NaN from a degenerate scale, a huge size), and a plain cast of those is undefined.
template <typename T>
T round_to(double value)
{
    if (std::isnan(value))
        return 0;
    double const rounded = std::round(value);
    if (rounded <= static_cast<double>(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    if (rounded >= static_cast<double>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return static_cast<T>(rounded);
}

inline PhysicalSize to_physical(LogicalSize size, double scale_factor)
{
    return { round_to<std::uint32_t>(size.width * scale_factor), round_to<std::uint32_t>(size.height * scale_factor) };
}

inline PhysicalPosition to_physical(LogicalPosition position, double scale_factor)
{
    return { round_to<std::int32_t>(position.x * scale_factor), round_to<std::int32_t>(position.y * scale_factor) };
}

inline LogicalSize to_logical(PhysicalSize size, double scale_factor)
{
    return { size.width / scale_factor, size.height / scale_factor };
}

inline LogicalPosition to_logical(PhysicalPosition position, double scale_factor)
{
    return { position.x / scale_factor, position.y / scale_factor };
}

}
