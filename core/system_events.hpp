// System events: the events the framework emits by itself under the "corvane://" prefix when a
// window or web view is created, changes, gains or loses focus, is asked to close, is
// destroyed, or has files dragged over it. Installed by window creation; emitted on the main
// thread. Emission errors are dropped: a lost event must not stop the window's own handling.
#pragma once

#include "core/app_handle.hpp"
#include "core/webview.hpp"
#include "core/window.hpp"
#include "event/emit_args.hpp"
#include "runtime/window_event.hpp"

#include <optional>
#include <string_view>

namespace corvane {
class AppManager;
}

namespace corvane::event {

namespace system_event {
    constexpr std::string_view window_created = "corvane://window-created";
    constexpr std::string_view webview_created = "corvane://webview-created";
    constexpr std::string_view resize = "corvane://resize";
    constexpr std::string_view move = "corvane://move";
    constexpr std::string_view close_requested = "corvane://close-requested";
    constexpr std::string_view destroyed = "corvane://destroyed";
    constexpr std::string_view focus = "corvane://focus";
    constexpr std::string_view blur = "corvane://blur";
    constexpr std::string_view scale_change = "corvane://scale-change";
    constexpr std::string_view theme_changed = "corvane://theme-changed";
    constexpr std::string_view drag_enter = "corvane://drag-enter";
    constexpr std::string_view drag_over = "corvane://drag-over";
    constexpr std::string_view drag_drop = "corvane://drag-drop";
    constexpr std::string_view drag_leave = "corvane://drag-leave";
}

// The event a window event becomes, with its payload; nothing for a drag payload that cannot be
// written (a path that is not UTF-8).
std::optional<EmitArgs> window_event_args(const runtime::WindowEvent& event);

// The window's framework listener: turns each of its window events into its system event, and
// keeps the window open on a close request when one of its pages listens for it.
Result<void> install_window_listener(const AppHandle& app, const Window& window);
// The web view's listener for drags reported as its own events.
Result<void> install_webview_listener(const AppHandle& app, const Webview& webview);

// `{"label":…}` to everyone.
void emit_created(const AppHandle& app, std::string_view event, std::string_view label);

// What the window listener does with one event; exposed for the close-request rule, which a
// test drives without a loop.
void handle_window_event(AppManager& manager, std::string_view window_label, const runtime::WindowEvent& event);

}
