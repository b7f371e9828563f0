// The headless backend's windows, monitors and cursor: the WindowSystem facet, over the records.
#include "runtime/headless/headless_platform.hpp"

#include "runtime/runtime_error.hpp"

#include <utility>

namespace corvane::runtime::headless {

namespace {

    // Half-open test: the left and top edges are inside, the right and bottom edges are not. With
    // a monitor at (0, 0) sized 1920 × 1080, the point (1919.5, 0) is inside but (1920, 0) is not,
    // so a neighbour starting at x = 1920 gets it. The sums are taken in double to compare with
    // the point's coordinates.
    bool contains(PhysicalPosition origin, PhysicalSize size, PhysicalPoint point)
    {
        return point.x >= origin.x && point.y >= origin.y && point.x < static_cast<double>(origin.x) + size.width
            && point.y < static_cast<double>(origin.y) + size.height;
    }

}

Result<double> HeadlessPlatform::scale_factor(WindowId id) const
{
    auto const* record = window(id);
    if (!record)
        return fail(RuntimeError::window_not_found());
    return record->scale_factor;
}

Result<LogicalSize> HeadlessPlatform::content_size(WindowId id) const
{
    auto const* record = window(id);
    if (!record)
        return fail(RuntimeError::window_not_found());
    return record->content_size;
}

Result<PhysicalSize> HeadlessPlatform::outer_size(WindowId id) const
{
    auto const* record = window(id);
    if (!record)
        return fail(RuntimeError::window_not_found());
    // There are no decorations, so the outer size is the content size converted with the window's
    // own scale factor.
    return to_physical(record->content_size, record->scale_factor);
}

Result<PhysicalPosition> HeadlessPlatform::inner_position(WindowId id) const
{
    auto const* record = window(id);
    if (!record)
        return fail(RuntimeError::window_not_found());
    // The position is kept in logical units and converted with the window's scale factor at each
    // read.
    return to_physical(record->position, record->scale_factor);
}

// Without a frame, the outer and inner positions coincide.
Result<PhysicalPosition> HeadlessPlatform::outer_position(WindowId id) const { return inner_position(id); }

Result<std::string> HeadlessPlatform::title(WindowId id) const
{
    auto const* record = window(id);
    if (!record)
        return fail(RuntimeError::window_not_found());
    return record->title;
}

Result<bool> HeadlessPlatform::flag(WindowId id, WindowFlag flag) const
{
    auto const* record = window(id);
    if (!record)
        return fail(RuntimeError::window_not_found());
    // A flag never set has no map entry and reads as false.
    auto const is_set = [&](WindowFlag which) {
        auto const found = record->flags.find(which);
        return found != record->flags.end() && found->second;
    };
    // A minimized window is not visible.
    if (flag == WindowFlag::Visible)
        return is_set(WindowFlag::Visible) && !is_set(WindowFlag::Minimized);
    // Minimized and Visible are stored independently; only the Visible read combines them. With
    // both set, flag(Visible) is false until present_window() clears Minimized.
    return is_set(flag);
}

Result<Theme> HeadlessPlatform::theme(WindowId id) const
{
    auto const* record = window(id);
    if (!record)
        return fail(RuntimeError::window_not_found());
    // The window's forced theme wins, then the application theme, then the system theme, which
    // starts as Light. For example, with the app theme Dark and nothing forced, the result is
    // Dark.
    return record->forced_theme.value_or(m_app_theme.value_or(m_system_theme));
}

void HeadlessPlatform::set_title(WindowId id, const std::string& title)
{
    if (auto* record = find_window(id))
        record->title = title;
}

void HeadlessPlatform::set_flag(WindowId id, WindowFlag flag, bool on)
{
    if (auto* record = find_window(id))
        record->flags[flag] = on;
}

void HeadlessPlatform::present_window(WindowId id, const std::string& activation_token)
{
    auto* record = find_window(id);
    if (!record)
        return;
    // Every call is recorded, even for a window that is already visible and focused.
    m_presented.emplace_back(id, activation_token);
    record->flags[WindowFlag::Minimized] = false;
    record->flags[WindowFlag::Visible] = true;
    // std::exchange returns the old focus (false when the entry is new), so Focused { true } is
    // queued only when focus actually changes, and it arrives from the loop.
    if (!std::exchange(record->flags[WindowFlag::Focused], true))
        queue_event(platform_event::Window { id, Focused { true } });
}

void HeadlessPlatform::set_inner_size(WindowId id, LogicalSize size)
{
    // This takes the same path as the window system's resize() that tests inject; unknown ids are
    // ignored here.
    if (find_window(id))
        resize(id, size);
}

void HeadlessPlatform::set_outer_position(WindowId id, LogicalPosition position)
{
    if (find_window(id))
        move(id, position);
}

void HeadlessPlatform::set_size_constraints(WindowId id, std::optional<LogicalSize> min, std::optional<LogicalSize> max)
{
    if (auto* record = find_window(id)) {
        // The limits are only stored; the current content size is not clamped to them.
        record->min_size = min;
        record->max_size = max;
    }
}

void HeadlessPlatform::set_theme(WindowId id, std::optional<Theme> theme)
{
    if (auto* record = find_window(id))
        record->forced_theme = theme;
}

void HeadlessPlatform::set_background_color(WindowId id, std::optional<Color> color)
{
    if (auto* record = find_window(id))
        record->background_color = color;
}

void HeadlessPlatform::set_icon(WindowId id, std::optional<RgbaImage> icon)
{
    if (auto* record = find_window(id))
        record->icon = std::move(icon);
}

// Platform: monitors and the cursor.

std::optional<Monitor> HeadlessPlatform::current_monitor(WindowId id) const
{
    auto const* record = window(id);
    if (!record)
        return std::nullopt;
    // The window's monitor is the one holding its top-left corner in physical pixels; off every
    // monitor, it falls back to the primary, and with no monitors it is nullopt.
    auto const position = to_physical(record->position, record->scale_factor);
    if (auto monitor = monitor_from_point({ static_cast<double>(position.x), static_cast<double>(position.y) }))
        return monitor;
    return primary_monitor();
}

std::optional<Monitor> HeadlessPlatform::primary_monitor() const
{
    if (m_monitors.empty())
        return std::nullopt;
    // The first monitor in the list counts as primary.
    return m_monitors.front();
}

std::vector<Monitor> HeadlessPlatform::available_monitors() const { return m_monitors; }

std::optional<Monitor> HeadlessPlatform::monitor_from_point(PhysicalPoint point) const
{
    // When monitors overlap, the first match in list order wins.
    for (auto const& monitor : m_monitors) {
        if (contains(monitor.position, monitor.size, point))
            return monitor;
    }
    return std::nullopt;
}

Result<PhysicalPoint> HeadlessPlatform::cursor_position() const
{
    // Starts at (0, 0); set_cursor_position(nullopt) makes this fail.
    if (!m_cursor)
        return fail(RuntimeError::failed_to_get_cursor_position());
    return *m_cursor;
}

// This changes theme() for every window without a forced theme; no event is queued.
void HeadlessPlatform::set_app_theme(std::optional<Theme> theme) { m_app_theme = theme; }

}
