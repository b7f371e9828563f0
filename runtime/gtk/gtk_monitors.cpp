// GtkPlatform's monitors and the pointer's place on them, in physical pixels.
#include "runtime/gtk/gtk_platform.hpp"

#include "runtime/gtk/gtk_platform_internal.hpp"

#include <algorithm>

#include <gtk/gtk.h>

namespace corvane::runtime::gtk {

namespace {

    // GDK gives geometry in logical pixels, and the integer scale turns it into physical pixels. A
    // 1920 by 1080 monitor at (1920, 0) with scale 2 gives 3840 by 2160 at (3840, 0). Negative
    // lengths count as 0, and a monitor without a model keeps an empty name.
    Monitor describe_monitor(GdkMonitor* monitor)
    {
        GdkRectangle geometry {};
        GdkRectangle workarea {};
        gdk_monitor_get_geometry(monitor, &geometry);
        gdk_monitor_get_workarea(monitor, &workarea);
        int const scale = gdk_monitor_get_scale_factor(monitor);
        auto const size = [scale](int length) { return static_cast<std::uint32_t>(std::max(length, 0) * scale); };
        Monitor result;
        if (char const* model = gdk_monitor_get_model(monitor))
            result.name = model;
        result.size = { size(geometry.width), size(geometry.height) };
        result.position = { geometry.x * scale, geometry.y * scale };
        result.work_area_size = { size(workarea.width), size(workarea.height) };
        result.work_area_position = { workarea.x * scale, workarea.y * scale };
        result.scale_factor = scale;
        return result;
    }

}

std::optional<Monitor> GtkPlatform::current_monitor(WindowId id) const
{
    auto* window = find_window(id);
    GdkWindow* native = window ? gtk_widget_get_window(window->widget.get()) : nullptr;
    // A window that is unknown or not yet realized has no GdkWindow, so no monitor.
    if (!native)
        return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_display_get_default(), native);
    if (!monitor)
        return std::nullopt;
    return describe_monitor(monitor);
}

std::optional<Monitor> GtkPlatform::primary_monitor() const
{
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // X servers without RandR (Xvfb) name no primary monitor: take the first.
    if (!monitor && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (!monitor)
        return std::nullopt;
    return describe_monitor(monitor);
}

std::vector<Monitor> GtkPlatform::available_monitors() const
{
    GdkDisplay* display = gdk_display_get_default();
    std::vector<Monitor> monitors;
    // In GDK's order, which the other lookups follow.
    for (int index = 0; index < gdk_display_get_n_monitors(display); ++index)
        monitors.push_back(describe_monitor(gdk_display_get_monitor(display, index)));
    return monitors;
}

std::optional<Monitor> GtkPlatform::monitor_from_point(PhysicalPoint point) const
{
    for (auto& monitor : available_monitors()) {
        // Edges are half-open: x = 1920 lies on the monitor starting at 1920, not the one ending
        // there. Sums are taken in double so a large position plus size does not overflow. Points
        // in gaps between monitors find none.
        if (point.x >= monitor.position.x && point.y >= monitor.position.y
            && point.x < static_cast<double>(monitor.position.x) + monitor.size.width
            && point.y < static_cast<double>(monitor.position.y) + monitor.size.height)
            return monitor;
    }
    return std::nullopt;
}

Result<PhysicalPoint> GtkPlatform::cursor_position() const
{
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer)
        return fail(RuntimeError::failed_to_get_cursor_position());
    double x = 0;
    double y = 0;
    // GDK gives the position in logical desktop coordinates.
    gdk_device_get_position_double(pointer, nullptr, &x, &y);
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, static_cast<int>(x), static_cast<int>(y));
    // Scaled by the monitor under the pointer, or by 1 when there is none: (100.5, 50) on a
    // scale-2 monitor gives (201, 100).
    double const scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
    return PhysicalPoint { x * scale, y * scale };
}

}
