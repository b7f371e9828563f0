// Placement of a new window on its monitor.
#include "runtime/window_placement.hpp"

#include <algorithm>

namespace corvane::runtime {

void place_window(WindowAttributes& attributes, const Monitor& monitor)
{
    // Without centring or overflow prevention the attributes are left untouched, including an
    // absent inner size.
    if (!attributes.center && !attributes.prevent_overflow)
        return;
    // A zero or negative scale factor falls back to 1.
    double const scale = monitor.scale_factor > 0 ? monitor.scale_factor : 1.0;

    // Minimums are applied before maximums, so with min_width 900 and max_width 700 the width ends
    // at 700.
    LogicalSize size = attributes.inner_size.value_or(default_inner_size);
    if (attributes.min_width)
        size.width = std::max(size.width, *attributes.min_width);
    if (attributes.min_height)
        size.height = std::max(size.height, *attributes.min_height);
    if (attributes.max_width)
        size.width = std::min(size.width, *attributes.max_width);
    if (attributes.max_height)
        size.height = std::min(size.height, *attributes.max_height);
    PhysicalSize physical = to_physical(size, scale);

    if (attributes.prevent_overflow) {
        PhysicalSize const margin = to_physical(*attributes.prevent_overflow, scale);
        // Saturates at zero: a 1000-pixel work area with a 1200-pixel margin leaves 0 instead of
        // wrapping around as unsigned.
        auto const room = [](std::uint32_t area, std::uint32_t margin_) { return area > margin_ ? area - margin_ : 0u; };
        physical.width = std::min(physical.width, room(monitor.work_area_size.width, margin.width));
        physical.height = std::min(physical.height, room(monitor.work_area_size.height, margin.height));
    }
    // Written back whenever this runs, so the clamped size is kept even when only centring was
    // asked.
    attributes.inner_size = to_logical(physical, scale);

    if (attributes.center) {
        // Centring uses the full monitor size, not the work area, and may go negative: a
        // 2000-pixel window on a 1920-pixel monitor at x 0 lands at x -40.
        auto const offset = [](std::uint32_t outer, std::uint32_t inner) {
            return (static_cast<double>(outer) - static_cast<double>(inner)) / 2;
        };
        PhysicalPosition const position {
            round_to<std::int32_t>(monitor.position.x + offset(monitor.size.width, physical.width)),
            round_to<std::int32_t>(monitor.position.y + offset(monitor.size.height, physical.height)),
        };
        attributes.position = to_logical(position, scale);
    }
}

}
