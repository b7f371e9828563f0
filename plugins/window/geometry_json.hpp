// The JSON forms in which windows and web views report their geometry to pages. Pages read
// these members in a fixed order ({"width":…,"height":…}, a monitor's name before its size), and
// the framework's Json sorts object keys, so these are built as insertion-ordered JSON and
// answered as text (see ordered_answer.hpp). Any thread.
#pragma once

#include "base/geometry.hpp"
#include "runtime/window_attributes.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

namespace corvane::plugins {

using OrderedJson = nlohmann::ordered_json;

// {"width":W,"height":H}
OrderedJson size_json(runtime::PhysicalSize size);
// {"x":X,"y":Y}, integers
OrderedJson position_json(runtime::PhysicalPosition position);
// {"x":X,"y":Y}, with the fractions of a pixel the cursor may have
OrderedJson point_json(runtime::PhysicalPoint point);
// {"name":…,"size":…,"position":…,"workArea":{"position":…,"size":…},"scaleFactor":S}
OrderedJson monitor_json(const runtime::Monitor& monitor);
// A monitor, or null when there is none.
OrderedJson monitor_json(const std::optional<runtime::Monitor>& monitor);
OrderedJson monitors_json(const std::vector<runtime::Monitor>& monitors);
// "light" or "dark"
std::string_view theme_name(runtime::Theme theme);

}
