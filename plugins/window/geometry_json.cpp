// The JSON forms of window and web view geometry.
#include "plugins/window/geometry_json.hpp"

namespace corvane::plugins {

// Keys are written width first, then height, and OrderedJson keeps that order.
OrderedJson size_json(runtime::PhysicalSize size)
{
    OrderedJson json = OrderedJson::object();
    json["width"] = size.width;
    json["height"] = size.height;
    return json;
}

OrderedJson position_json(runtime::PhysicalPosition position)
{
    OrderedJson json = OrderedJson::object();
    json["x"] = position.x;
    json["y"] = position.y;
    return json;
}

OrderedJson point_json(runtime::PhysicalPoint point)
{
    OrderedJson json = OrderedJson::object();
    json["x"] = point.x;
    json["y"] = point.y;
    return json;
}

OrderedJson monitor_json(const runtime::Monitor& monitor)
{
    OrderedJson json = OrderedJson::object();
    // A monitor without a name gets null, so the "name" key is always present.
    json["name"] = monitor.name ? OrderedJson(*monitor.name) : OrderedJson(nullptr);
    json["size"] = size_json(monitor.size);
    json["position"] = position_json(monitor.position);
    OrderedJson work_area = OrderedJson::object();
    work_area["position"] = position_json(monitor.work_area_position);
    work_area["size"] = size_json(monitor.work_area_size);
    // Inside the work area, position comes before size, the reverse of the monitor's own top-level
    // order.
    json["workArea"] = std::move(work_area);
    json["scaleFactor"] = monitor.scale_factor;
    return json;
}

OrderedJson monitor_json(const std::optional<runtime::Monitor>& monitor)
{
    // No monitor gives null instead of an object.
    return monitor ? monitor_json(*monitor) : OrderedJson(nullptr);
}

OrderedJson monitors_json(const std::vector<runtime::Monitor>& monitors)
{
    OrderedJson json = OrderedJson::array();
    for (auto const& monitor : monitors)
        json.push_back(monitor_json(monitor));
    return json;
}

// Any theme other than Dark is reported as "light".
std::string_view theme_name(runtime::Theme theme) { return theme == runtime::Theme::Dark ? "dark" : "light"; }

}
