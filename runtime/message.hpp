// Message: the unit of work for the main thread. Every operation other threads ask of a window
// or web view becomes one; the main thread executes it, either at once when the sender already
// is the main thread, or after a hop through the platform's loop. Dropping a message unexecuted
// drops the reply sender it carries, which is how a waiting query learns there is no answer.
#pragma once

#include "runtime/ids.hpp"
#include "runtime/platform.hpp"
#include "runtime/webview_attributes.hpp"
#include "runtime/window_attributes.hpp"
#include "runtime/window_store.hpp"

#include <any>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace corvane::runtime {

// A window to create, with the web view that fills it (if any).
struct PendingWindow {
    std::string label;
    WindowAttributes attributes;
    std::optional<WebviewAttributes> webview;
};

namespace message {

    struct Task {
        std::function<void()> run;
    };
    // Handled by the loop: an exit cycle with this code.
    struct RequestExit {
        int code {};
    };

    // A query or command on the native window; queries capture their reply sender.
    struct WindowOperation {
        std::function<void(Platform&, WindowId, const WindowWrapper&)> run;
    };
    struct AddWindowListener {
        std::uint32_t id {};
        WindowEventListener listener;
    };
    // The close-request protocol, as if the close button had been pressed.
    struct Close { };
    // Closes the window without asking anyone.
    struct Destroy { };
    using WindowMessage = std::variant<WindowOperation, AddWindowListener, Close, Destroy>;

    struct Window {
        WindowId id;
        WindowMessage message;
    };

    struct WebviewOperation {
        std::function<void(Platform&, WindowId, WindowWrapper&, WebviewWrapper&)> run;
    };
    struct AddWebviewListener {
        std::uint32_t id {};
        WebviewEventListener listener;
    };
    // A drag over the web view, delivered as an event of its window.
    struct SynthesizedWindowEvent {
        DragDropEvent event;
    };
    struct EmitWebviewEvent {
        WebviewEvent event;
    };
    using WebviewMessage = std::variant<WebviewOperation, AddWebviewListener, SynthesizedWindowEvent, EmitWebviewEvent>;

    struct Webview {
        WindowId window;
        WebviewId webview;
        WebviewMessage message;
    };

    // Operations of the loop itself rather than of a window: the cursor position, the
    // application-wide theme, monitors without a window.
    struct EventLoopWindowTarget {
        std::function<void(Platform&)> run;
    };

    struct CreateWindow {
        WindowId id;
        WebviewId webview_id;
        PendingWindow pending;
    };
    struct CreateWebview {
        WindowId window;
        WebviewId id;
        WebviewAttributes attributes;
    };

    // Handled by the loop: handed to the run callback as run_event::UserEvent.
    struct UserEvent {
        std::any payload;
    };
    // Handled by the loop: handed to the run callback as run_event::MenuEvent.
    struct MenuActivated {
        std::string id;
    };

}

using Message = std::variant<message::Task, message::RequestExit, message::Window, message::Webview,
    message::EventLoopWindowTarget, message::CreateWindow, message::CreateWebview, message::UserEvent,
    message::MenuActivated>;

}
