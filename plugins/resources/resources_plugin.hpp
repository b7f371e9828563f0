// ResourcesPlugin: the `resources` command family: `close` drops a native object a page made
// (an image, a menu) by its id. The id is looked for in the calling web view's table, then its
// window's, then the application's. Plain: it answers at once, on the main thread.
#pragma once

#include "core/command_plugin.hpp"

#include <span>

namespace corvane::plugins {

class ResourcesPlugin final : public CommandPlugin {
public:
    ResourcesPlugin();

    // The family's commands; the permission manifest is made from them too.
    static std::span<const CommandSpec> commands();
};

}
