// WebviewPlugin: the `webview` command family, through which a page reads (and, where granted,
// changes) web views: the list of web views with their windows, and a web view's position and
// size within its window in physical pixels.
//
// Every command but get_all_webviews takes an optional `label`: absent, null or empty means the
// calling web view, anything else names a web view ("webview not found" when none has it). As
// with the window family, arguments are read on the main thread and the work runs on the task
// pool, reaching the web view through its dispatcher.
//
// Its page script replaces `window.print` with a call of `print`. `internal_toggle_devtools`
// is left out of this build, so the dispatcher answers it as an unknown command.
#pragma once

#include "core/command_plugin.hpp"
#include "core/webview.hpp"
#include "plugins/window/geometry_json.hpp"

#include <functional>
#include <span>
#include <string>

namespace corvane::plugins {

class WebviewPlugin final : public CommandPlugin {
public:
    WebviewPlugin();

    // The family's commands; the permission manifest is made from them too.
    static std::span<const CommandSpec> commands();
};

}
