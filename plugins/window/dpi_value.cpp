// Reading the unit-tagged sizes and positions and the colours of the page's setters.
#include "plugins/window/dpi_value.hpp"

#include "base/json_reader.hpp"
#include "ipc/command_arg.hpp"

#include <fmt/format.h>
#include <utility>
#include <vector>

namespace corvane::plugins {

namespace {

    // Maps the variant key to the `physical` flag: "Physical" is true, "Logical" is false.
    constexpr json_reader::Variant<bool> units[] = { { "Physical", true }, { "Logical", false } };

    // The one member of {"Logical":…} or {"Physical":…}: whether it is physical, and its body.
    support::Expected<std::pair<bool, const Json*>> read_unit(const Json& value, std::string_view what)
    {
        // Exactly one member is required. {} and {"Logical":…,"Physical":…} are both rejected as
        // the wrong type before any key is looked at.
        if (!value.is_object() || value.size() != 1)
            return support::failure(ipc::invalid_type(value, fmt::format("enum {}", what)));
        auto const member = value.begin();
        auto const physical = json_reader::find_variant(units, member.key());
        if (!physical)
            return support::failure(
                json_reader::unknown_variant(member.key(), json_reader::one_of(json_reader::variant_names(units))));
        if (!member->is_object())
            return support::failure(ipc::invalid_type(*member, fmt::format("struct {}", what)));
        // The body pointer points into `value`. The readers below use it at once, while `value` is
        // still alive.
        return std::pair { *physical, &*member };
    }

    // An absent key gives "missing field", while a present key holding a non-number gets
    // read_json_as's own error. Extra members of the body are never looked at.
    support::Expected<double> read_field(const Json& body, std::string_view key)
    {
        auto const found = body.find(key);
        if (found == body.end())
            return support::failure(fmt::format("missing field `{}`", key));
        return ipc::read_json_as<double>(*found);
    }

}

runtime::LogicalSize SizeValue::to_logical(double scale_factor) const
{
    // A scale factor of zero or below leaves physical values as they are rather than dividing by
    // it. Otherwise, a physical width of 1920 at scale 1.5 becomes 1280 logical.
    if (!physical || scale_factor <= 0)
        return { width, height };
    return { width / scale_factor, height / scale_factor };
}

runtime::LogicalPosition PositionValue::to_logical(double scale_factor) const
{
    if (!physical || scale_factor <= 0)
        return { x, y };
    return { x / scale_factor, y / scale_factor };
}

support::Expected<SizeValue> read_size_value(const Json& value)
{
    auto const unit = read_unit(value, "Size");
    if (!unit)
        return support::failure(unit.error());
    // Width is read before height, so when both are missing only width is reported.
    auto const width = read_field(*unit->second, "width");
    if (!width)
        return support::failure(width.error());
    auto const height = read_field(*unit->second, "height");
    if (!height)
        return support::failure(height.error());
    return SizeValue { unit->first, *width, *height };
}

support::Expected<PositionValue> read_position_value(const Json& value)
{
    auto const unit = read_unit(value, "Position");
    if (!unit)
        return support::failure(unit.error());
    auto const x = read_field(*unit->second, "x");
    if (!x)
        return support::failure(x.error());
    auto const y = read_field(*unit->second, "y");
    if (!y)
        return support::failure(y.error());
    return PositionValue { unit->first, *x, *y };
}

support::Expected<runtime::Color> read_color(const Json& value)
{
    auto const channels = ipc::read_json_as<std::vector<std::uint8_t>>(value);
    if (!channels)
        return support::failure(channels.error());
    // Any length other than 3 or 4 is rejected, including an empty array.
    if (channels->size() != 3 && channels->size() != 4)
        return support::failure(fmt::format("invalid length {}, expected 3 or 4 colour channels", channels->size()));
    // With three channels, alpha is not assigned and keeps the default of Color.
    runtime::Color color { (*channels)[0], (*channels)[1], (*channels)[2] };
    if (channels->size() == 4)
        color.alpha = (*channels)[3];
    return color;
}

}
