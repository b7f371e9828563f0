// WindowPlugin: the `window` command family, through which a page reads (and, where granted,
// changes) windows: sizes and positions, scale factor, states, title, theme, monitors, the
// cursor, the list of windows, and the maximize toggle of the drag-region script.
//
// Every command takes an optional `label`: absent, null or empty means the window holding the
// calling web view, anything else names a window ("window not found" when none has it). The
// arguments are read on the main thread; the work runs on the task pool and reaches the window
// only through its dispatcher, blocking the worker, never the page or the main thread.
//
// Its page script makes elements marked `data-corvane-drag-region` drag or maximize the window.
// `activity_name` and `scene_identifier` have no meaning on this platform and are left out, so
// the dispatcher answers them as unknown commands.
#pragma once

#include "core/command_plugin.hpp"
#include "core/window.hpp"
#include "plugins/window/geometry_json.hpp"

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace corvane::plugins {

class WindowPlugin final : public CommandPlugin {
public:
    // Fails when the page script cannot be rendered for the OS name.
    static Result<std::unique_ptr<WindowPlugin>> create(std::string_view os_name);

    // The family's commands; the permission manifest is made from them too.
    static std::span<const CommandSpec> commands();

private:
    WindowPlugin();
};

}
