// What a backend reports to the runtime from its event loop. Events are always delivered from
// the loop, never from inside a Platform call the runtime is making, so the runtime can change
// its stores while it handles one.
#pragma once

#include "runtime/ids.hpp"
#include "runtime/window_event.hpp"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corvane::runtime::platform_event {

// The loop has started; the first event of every run.
struct Started { };
// The loop has ended; the last event of every run.
struct LoopDestroyed { };
struct Window {
    WindowId window;
    NativeWindowEvent event;
};
// Files dragged over a web view whose drag-and-drop handling is on.
struct WebviewDragDrop {
    WebviewId webview;
    DragDropEvent event;
};
struct WebContentProcessTerminated {
    WebviewId webview;
};
// The system asks the application to open these URLs (a link of one of its schemes).
// `activation_token` is set when the request came from outside while the application runs (a
// later launch, a link opened on the desktop): the desktop's token or startup id for bringing a
// window forward, empty when it handed none. A launch's own links have none.
struct Opened {
    std::vector<std::string> urls;
    std::optional<std::string> activation_token {};
};
// A download the user chose a place for has ended: complete at `path`, or with `failure` saying
// why not. Downloads the page was refused, or the user cancelled, end without one.
struct DownloadEnded {
    WebviewId webview;
    std::string path;
    std::optional<std::string> failure;
};
// The user activated the application again while it runs (its launcher icon, a later launch),
// with the desktop's token or startup id for bringing a window forward (empty when none).
struct Reopen {
    std::string activation_token;
};

}

namespace corvane::runtime {

using PlatformEvent = std::variant<platform_event::Started, platform_event::LoopDestroyed, platform_event::Window,
    platform_event::WebviewDragDrop, platform_event::WebContentProcessTerminated, platform_event::Opened,
    platform_event::Reopen, platform_event::DownloadEnded>;

}
