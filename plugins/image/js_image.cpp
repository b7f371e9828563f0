// The page's image forms.
#include "plugins/image/js_image.hpp"

#include "ipc/command_arg.hpp"

#include <optional>

namespace corvane::plugins {

namespace {

    // Yields nothing, rather than an error, when the value is not an object, lacks any of the
    // three keys, or has one that fails conversion. JsImage::read then goes on to its mismatch
    // failure. Extra keys are ignored.
    std::optional<JsImage::Rgba> read_rgba(const Json& value)
    {
        if (!value.is_object())
            return std::nullopt;
        auto const rgba = value.find("rgba");
        auto const width = value.find("width");
        auto const height = value.find("height");
        if (rgba == value.end() || width == value.end() || height == value.end())
            return std::nullopt;
        auto bytes = ipc::read_json_as<std::vector<std::uint8_t>>(*rgba);
        auto const w = ipc::read_json_as<std::uint32_t>(*width);
        auto const h = ipc::read_json_as<std::uint32_t>(*height);
        if (!bytes || !w || !h)
            return std::nullopt;
        return JsImage::Rgba { std::move(*bytes), *w, *h };
    }

}

// The first form that fits wins. For example, [1,2,3] becomes Bytes. An array that is not a byte
// list, or an integer that is not a ResourceId, does not fail at once. It falls through to the
// RGBA check, which rejects anything that is not an object.
support::Expected<JsImage> JsImage::read(const Json& value)
{
    if (value.is_string())
        return JsImage { Path { value.get<std::string>() } };
    if (value.is_array()) {
        if (auto bytes = ipc::read_json_as<std::vector<std::uint8_t>>(value))
            return JsImage { Bytes { std::move(*bytes) } };
    }
    if (value.is_number_integer()) {
        if (auto const id = ipc::read_json_as<ResourceId>(value))
            return JsImage { *id };
    }
    if (auto rgba = read_rgba(value))
        return JsImage { std::move(*rgba) };
    return support::failure(std::string(js_image_mismatch));
}

// Direct pixels are copied, not moved, because the method is const; the new Image belongs only to
// the caller.
Result<std::shared_ptr<Image>> JsImage::into_image(const ResourceTable& table) const
{
    if (auto const* id = std::get_if<ResourceId>(&value))
        return table.get<Image>(*id);
    if (auto const* rgba = std::get_if<Rgba>(&value)) {
        auto image = std::make_shared<Image>();
        image->rgba = rgba->rgba;
        image->width = rgba->width;
        image->height = rgba->height;
        return image;
    }
    // Only Path and Bytes can reach here.
    auto const found = std::holds_alternative<Path>(value) ? "a file path" : "raw bytes";
    return fail(Error::wrapped(std::string("expected RGBA image data, found ") + found));
}

// A read failure carries the mismatch text, wrapped as an Error.
Result<std::shared_ptr<Image>> resolve_image(const Json& value, const ResourceTable& table)
{
    auto image = JsImage::read(value);
    if (!image)
        return fail(Error::wrapped(image.error()));
    return image->into_image(table);
}

}
