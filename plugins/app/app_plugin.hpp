// AppPlugin: the `app` command family: what the page may learn about the application itself
// (name, version, identifier, framework version, package kind, whether it can open several
// windows). Every command is plain: it answers at once, on the main thread, and cannot fail.
// The listener commands the grants allow have no handler on this platform, so the dispatcher
// answers them as unknown commands.
#pragma once

#include "core/command_plugin.hpp"

#include <span>
#include <string_view>

namespace corvane::plugins {

// The version of the framework, reported to pages.
constexpr std::string_view corvane_version = "2.11.5";

class AppPlugin final : public CommandPlugin {
public:
    AppPlugin();

    // The family's commands; the permission manifest is made from them too.
    static std::span<const CommandSpec> commands();
};

}
