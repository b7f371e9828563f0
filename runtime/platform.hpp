// Platform: the one seam between the framework and the window system.
// Every member runs on the main thread except post(). Ids cross this line, native pointers
// never do: the runtime chooses the ids, a backend keeps its native objects under them.
// Two backends implement it: runtime/gtk/ (GTK 3 + WebKitGTK) and runtime/headless/ (records
// in memory, for tests). runtime/README.md lists what a new backend has to provide.
#pragma once

#include "base/geometry.hpp"
#include "base/result.hpp"
#include "runtime/ids.hpp"
#include "runtime/menu_snapshot.hpp"
#include "runtime/platform_event.hpp"
#include "runtime/webview_attributes.hpp"
#include "runtime/window_attributes.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane::runtime {

// The boolean states of a window, read with Platform::flag() and changed with set_flag().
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

class Platform {
public:
    using EventHandler = std::function<void(const PlatformEvent&)>;

    virtual ~Platform() = default;

    // Runs the loop until exit(); reports Started first and LoopDestroyed last, then returns
    // the exit code. Tasks posted after the loop ended are dropped (destroyed unrun).
    virtual int run(EventHandler on_event) = 0;
    // Any thread: queue the task on the loop and wake it.
    virtual void post(std::function<void()> task) = 0;
    virtual void exit(int code) = 0;

    // Windows. A Destroyed event follows close_window() and every other end of a native window.
    virtual Result<void> create_window(WindowId, const WindowAttributes&) = 0;
    virtual void close_window(WindowId) = 0;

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

    // Web views, each inside a window created before.
    virtual Result<void> create_webview(WindowId, WebviewId, WebviewAttributes) = 0;
    virtual void close_webview(WebviewId) = 0;
    // Fire and forget: the page's answer, if any, is not awaited.
    virtual void evaluate_script(WebviewId, std::string script) = 0;
    virtual Result<std::string> url(WebviewId) const = 0;
    virtual void load_url(WebviewId, const std::string& url) = 0;
    virtual void reload(WebviewId) = 0;
    // Bounds relative to the window's content area, in logical units.
    virtual Result<LogicalRect> webview_bounds(WebviewId) const = 0;
    virtual Result<void> set_webview_bounds(WebviewId, LogicalRect) = 0;
    virtual void set_webview_visible(WebviewId, bool visible) = 0;
    virtual void focus_webview(WebviewId) = 0;
    virtual void set_webview_zoom(WebviewId, double factor) = 0;
    virtual void set_webview_background_color(WebviewId, std::optional<Color>) = 0;

    // Menus. The framework keeps them; a backend shows copies and reports each activation of
    // an item through the handler, from the loop.
    virtual void set_menu_handler(MenuHandler handler) = 0;
    // The menu bar shown at the top of the window; absent removes it.
    virtual void set_window_menu(WindowId, std::optional<MenuSnapshot> menu) = 0;
    // A context menu in the window, at a point of its content area (absent: under the pointer).
    virtual void popup_menu(WindowId, MenuSnapshot menu, std::optional<LogicalPosition> at) = 0;
    // Sends an editing command to whatever has the keyboard focus in the window.
    virtual void editing_command(WindowId, EditingCommand command) = 0;
    // The standard About dialog, over the window when one is given.
    virtual void show_about_dialog(std::optional<WindowId>, AboutDialog about) = 0;
};

}
