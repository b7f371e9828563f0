// EventPlugin: the `event` command family, through which a page listens to, stops listening
// to and emits events. Every command runs on the task pool; the registry is the application
// manager's. Its page script defines the page's delivery function and listener removal.
#pragma once

#include "core/command_plugin.hpp"

#include <memory>
#include <span>

namespace corvane::event {

class EventPlugin final : public CommandPlugin {
public:
    // Fails when the page script cannot be rendered.
    static Result<std::unique_ptr<EventPlugin>> create();

    static std::span<const CommandSpec> commands();

private:
    EventPlugin();
};

}
