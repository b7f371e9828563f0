// NativeRuntimeHandle: the runtime as other threads see it. Cheap to copy; any thread may use
// it. Windows and web views created through it get their ids here and are built on the main
// thread (at once when the caller is the main thread).
#pragma once

#include "base/result.hpp"
#include "runtime/message.hpp"
#include "runtime/webview_dispatcher.hpp"
#include "runtime/window_dispatcher.hpp"

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::runtime {

class RuntimeContext;

struct DetachedWebview {
    std::string label;
    WebviewDispatcher dispatcher;
};

struct DetachedWindow {
    WindowId id;
    std::string label;
    WindowDispatcher dispatcher;
    std::optional<DetachedWebview> webview;
};

class NativeRuntimeHandle {
public:
    explicit NativeRuntimeHandle(std::shared_ptr<RuntimeContext> context);

    // A failure on the main thread after the message left is logged, not returned: the caller
    // of a queued creation does not wait for it.
    Result<DetachedWindow> create_window(PendingWindow pending) const;
    Result<DetachedWebview> create_webview(WindowId window, WebviewAttributes attributes) const;

    Result<void> run_on_main_thread(std::function<void()> task) const;
    // Starts an exit cycle; the run callback may prevent it.
    Result<void> request_exit(int code) const;
    Result<void> send_user_event(std::any payload) const;
    // Reports an activated menu item to the run callback as run_event::MenuEvent.
    Result<void> send_menu_event(std::string item_id) const;
    // Bring the application back to the user, and hide it (see RuntimeContext).
    Result<void> present(std::string activation_token) const;
    Result<void> hide_application() const;

    Result<PhysicalPoint> cursor_position() const;
    Result<void> set_theme(std::optional<Theme> theme) const;
    Result<std::optional<Monitor>> primary_monitor() const;
    Result<std::vector<Monitor>> available_monitors() const;

    bool is_main_thread() const;
    const std::shared_ptr<RuntimeContext>& context() const { return m_context; }

private:
    std::shared_ptr<RuntimeContext> m_context;
};

}
