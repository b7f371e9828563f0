// Sizes, positions and colours as the page's setters send them. A size or position names its
// unit: {"Logical":{"width":…,"height":…}} or {"Physical":{…}} ({"x":…,"y":…} for a position);
// a physical one becomes logical with the window's scale factor, which only the main thread
// knows, so the conversion waits until the command runs. A colour is [r, g, b] or [r, g, b, a].
// Any thread.
#pragma once

#include "base/geometry.hpp"
#include "base/json.hpp"
#include "runtime/window_attributes.hpp"
#include "support/expected.hpp"

namespace corvane::plugins {

struct SizeValue {
    bool physical { false };
    double width {};
    double height {};

    runtime::LogicalSize to_logical(double scale_factor) const;
};

struct PositionValue {
    bool physical { false };
    double x {};
    double y {};

    runtime::LogicalPosition to_logical(double scale_factor) const;
};

support::Expected<SizeValue> read_size_value(const Json& value);
support::Expected<PositionValue> read_position_value(const Json& value);
support::Expected<runtime::Color> read_color(const Json& value);

}
