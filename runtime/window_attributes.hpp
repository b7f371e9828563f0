// The attributes a native window is created with: plain values, nothing of the window system.
// Sizes and positions are logical; absent values leave the backend's default.
#pragma once

#include "base/geometry.hpp"
#include "runtime/ids.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::runtime {

constexpr LogicalSize default_inner_size { 800, 600 };

struct WindowAttributes {
    std::string title {};
    std::optional<LogicalSize> inner_size {};
    std::optional<double> min_width {};
    std::optional<double> min_height {};
    std::optional<double> max_width {};
    std::optional<double> max_height {};
    std::optional<LogicalPosition> position {};
    bool center { false };
    // Keep the window inside its monitor's work area, less these margins; {0, 0} keeps it
    // flush with the edges, absent leaves the window unconstrained.
    std::optional<LogicalSize> prevent_overflow {};
    bool resizable { true };
    bool maximizable { true };
    bool minimizable { true };
    bool closable { true };
    bool fullscreen { false };
    bool focus { true };
    bool visible { true };
    bool decorations { true };
    bool maximized { false };
    bool always_on_top { false };
    bool always_on_bottom { false };
    bool visible_on_all_workspaces { false };
    bool content_protected { false };
    // Absent follows the system's appearance.
    std::optional<Theme> theme {};
    std::optional<Color> background_color {};
    std::optional<RgbaImage> icon {};
    std::optional<WindowId> parent {};
};

}
