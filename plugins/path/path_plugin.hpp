// PathPlugin: the `path` command family: the well-known directories of the current user
// (base_directory.hpp) and path arithmetic done the way the native side does it
// (path_arithmetic.hpp). Its page script tells the page the separator ("/") and the path-list
// delimiter (":"). Every command is plain: it answers at once, on the main thread.
#pragma once

#include "core/command_plugin.hpp"

#include <span>

namespace corvane::plugins {

class PathPlugin final : public CommandPlugin {
public:
    // Fails only when the page script cannot be rendered.
    static Result<std::unique_ptr<PathPlugin>> create();

    // The family's commands; the permission manifest is made from them too.
    static std::span<const CommandSpec> commands();

private:
    explicit PathPlugin(std::string script);
};

}
