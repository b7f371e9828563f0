// JsImage: the forms in which a page passes an image to any command that takes one. The forms
// are tried in order and the first that fits wins: a string (a file path), an array of numbers
// (encoded bytes), an integer (the id of an Image in the caller's resource table), an object
// with `rgba`, `width` and `height` (the pixels themselves). No image decoder ships with the
// program, so only ids and direct pixels can be turned into an Image. Any thread.
#pragma once

#include "base/geometry.hpp"
#include "base/json.hpp"
#include "base/resource_table.hpp"
#include "base/result.hpp"
#include "plugins/image/image.hpp"
#include "support/expected.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane::plugins {

constexpr std::string_view js_image_mismatch = "data did not match any variant of untagged enum JsImage";

struct JsImage {
    struct Path {
        std::string path;
    };
    struct Bytes {
        std::vector<std::uint8_t> bytes;
    };
    using Rgba = runtime::RgbaImage;
    std::variant<Path, Bytes, ResourceId, Rgba> value;

    // Reads a page value; fails with `js_image_mismatch`. Fits CommandArg::required_with and
    // optional_with, so a command reads an image argument as
    // `args.optional_with<JsImage>("icon", read_js_image)`.
    static support::Expected<JsImage> read(const Json& value);

    // The Image this form stands for: an id is looked up in `table` (the caller's), direct
    // pixels become a new Image that no table holds. Paths and encoded bytes fail with
    // "expected RGBA image data, found a file path" / "... found raw bytes".
    Result<std::shared_ptr<Image>> into_image(const ResourceTable& table) const;
};

inline support::Expected<JsImage> read_js_image(const Json& value) { return JsImage::read(value); }

// Reads and resolves in one step, for an image nested inside another argument (a menu item's
// icon): a value that fits no form is the mismatch text as an error.
Result<std::shared_ptr<Image>> resolve_image(const Json& value, const ResourceTable& table);

}
