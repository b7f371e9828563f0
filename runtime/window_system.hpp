// WindowSystem: the platform's windows once they exist (their geometry, states and looks), the
// monitors and the pointer. Reached through Platform::windows(); main thread only.
#pragma once

#include "base/geometry.hpp"
#include "base/result.hpp"
#include "runtime/ids.hpp"

#include <optional>
#include <string>
#include <vector>

namespace corvane::runtime {

// The boolean states of a window, read with WindowSystem::flag() and changed with set_flag().
enum class WindowFlag {
    Fullscreen,
    Minimized,
    Maximized,
    Focused,
    Decorated,
    Resizable,
    Maximizable,
    Minimizable,
    Closable,
    Visible,
    // False while a modal sheet or dialog blocks the window.
    Enabled,
    AlwaysOnTop,
    AlwaysOnBottom,
    VisibleOnAllWorkspaces,
    ContentProtected,
};

class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    virtual Result<double> scale_factor(WindowId) const = 0;
    // The content area (where web views live), in logical units.
    virtual Result<LogicalSize> content_size(WindowId) const = 0;
    virtual Result<PhysicalSize> outer_size(WindowId) const = 0;
    virtual Result<PhysicalPosition> inner_position(WindowId) const = 0;
    virtual Result<PhysicalPosition> outer_position(WindowId) const = 0;
    virtual Result<std::string> title(WindowId) const = 0;
    virtual Result<bool> flag(WindowId, WindowFlag) const = 0;
    virtual Result<Theme> theme(WindowId) const = 0;

    virtual void set_title(WindowId, const std::string& title) = 0;
    virtual void set_flag(WindowId, WindowFlag, bool on) = 0;
    // Brings the window back to the user: out of the dock or taskbar if minimized, shown if
    // hidden, raised and given the keyboard focus. `activation_token` is what the desktop handed
    // to the launch or click that asked for it (an xdg-activation token on Wayland, a startup id
    // on X11), without which a desktop may only mark the window as wanting attention; empty when
    // there is none.
    virtual void present_window(WindowId, const std::string& activation_token) = 0;
    virtual void set_inner_size(WindowId, LogicalSize) = 0;
    virtual void set_outer_position(WindowId, LogicalPosition) = 0;
    virtual void set_size_constraints(WindowId, std::optional<LogicalSize> min, std::optional<LogicalSize> max) = 0;
    // Absent follows the system.
    virtual void set_theme(WindowId, std::optional<Theme>) = 0;
    virtual void set_background_color(WindowId, std::optional<Color>) = 0;
    virtual void set_icon(WindowId, std::optional<RgbaImage>) = 0;

    // Monitors and the cursor.
    virtual std::optional<Monitor> current_monitor(WindowId) const = 0;
    virtual std::optional<Monitor> primary_monitor() const = 0;
    virtual std::vector<Monitor> available_monitors() const = 0;
    virtual std::optional<Monitor> monitor_from_point(PhysicalPoint) const = 0;
    virtual Result<PhysicalPoint> cursor_position() const = 0;
    // The application-wide appearance; absent follows the system.
    virtual void set_app_theme(std::optional<Theme>) = 0;
};

}
