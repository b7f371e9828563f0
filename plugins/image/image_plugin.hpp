// ImagePlugin: the `image` command family. A page keeps raw RGBA images as native resources in
// its web view's table (`new`) and reads them back (`rgba`, `size`); other families take their
// ids (JsImage). No decoder ships with the program, so `from_bytes` and `from_path` always fail.
// Every command is plain: it answers at once, on the main thread.
#pragma once

#include "core/command_plugin.hpp"

#include <span>

namespace corvane::plugins {

class ImagePlugin final : public CommandPlugin {
public:
    ImagePlugin();

    // The family's commands; the permission manifest is made from them too.
    static std::span<const CommandSpec> commands();
};

}
