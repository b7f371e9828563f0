// The events the runtime hands to the application's run callback, on the main thread, one at
// a time, in the order they happen.
#pragma once

#include "runtime/one_shot.hpp"
#include "runtime/window_event.hpp"

#include <any>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corvane::runtime::run_event {

// The loop has ended; the last event.
struct Exit { };
// Sending any value on `prevent` keeps the loop running.
struct ExitRequested {
    std::optional<int> code;
    OneShotSender<bool> prevent;
};
struct WindowEvent {
    std::string label;
    runtime::WindowEvent event;
};
struct WebviewEvent {
    std::string label;
    runtime::WebviewEvent event;
};
// The loop has started; the first event.
struct Ready { };
struct Resumed { };
struct MainEventsCleared { };
struct Opened {
    std::vector<std::string> urls;
};
struct Reopen {
    bool has_visible_windows {};
};
// A download has ended (see platform_event::DownloadEnded); `label` names its web view.
struct DownloadEnded {
    std::string label;
    std::string path;
    std::optional<std::string> failure;
};
// An application-level message sent with NativeRuntimeHandle::send_user_event().
struct UserEvent {
    std::any payload;
};
// The user activated a menu item that is not predefined; carries the item's id (posted with
// NativeRuntimeHandle::send_menu_event()).
struct MenuEvent {
    std::string id;
};

}

namespace corvane::runtime {

using RunEvent = std::variant<run_event::Exit, run_event::ExitRequested, run_event::WindowEvent, run_event::WebviewEvent,
    run_event::Ready, run_event::Resumed, run_event::MainEventsCleared, run_event::Opened, run_event::Reopen,
    run_event::UserEvent, run_event::MenuEvent, run_event::DownloadEnded>;

using RunCallback = std::function<void(const RunEvent&)>;

}
