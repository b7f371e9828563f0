// The runtime's handle: creation, exit and user events as messages for the main thread.
#include "runtime/native_runtime_handle.hpp"

#include "runtime/runtime_context.hpp"

namespace corvane::runtime {

NativeRuntimeHandle::NativeRuntimeHandle(std::shared_ptr<RuntimeContext> context)
    : m_context(std::move(context))
{
}

bool NativeRuntimeHandle::is_main_thread() const { return m_context->is_main_thread(); }

Result<DetachedWindow> NativeRuntimeHandle::create_window(PendingWindow pending) const
{
    // Ids are taken on the calling thread before anything is built, so the DetachedWindow and its
    // dispatchers can be returned at once even when creation is only queued; a creation that fails
    // still uses up its ids.
    WindowId const id = m_context->next_window_id();
    std::optional<DetachedWebview> webview;
    // Left value-initialized when there is no web view; window creation reads it only when
    // pending.webview is set.
    WebviewId webview_id {};
    if (pending.webview) {
        webview_id = m_context->next_webview_id();
        webview = DetachedWebview { pending.webview->label, WebviewDispatcher(m_context, id, webview_id) };
    }
    // Copied now because `pending` is moved into the creation below.
    std::string label = pending.label;
    if (m_context->is_main_thread()) {
        // On the main thread the window is built now, so its failure can be reported (start-up
        // must stop when the configured window cannot be made).
        if (auto created = m_context->create_window(id, webview_id, std::move(pending)); !created)
            return fail(created.error());
    } else if (auto sent = m_context->send(message::CreateWindow { id, webview_id, std::move(pending) }); !sent) {
        // Sending fails once the context is closed, after the loop ended or an exit went through;
        // a queued creation that fails later on the main thread is only logged.
        return fail(sent.error());
    }
    // From another thread this returns as soon as the message is queued, so the native window may
    // not exist yet.
    return DetachedWindow { id, std::move(label), WindowDispatcher(m_context, id), std::move(webview) };
}

Result<DetachedWebview> NativeRuntimeHandle::create_webview(WindowId window, WebviewAttributes attributes) const
{
    WebviewId const id = m_context->next_webview_id();
    std::string label = attributes.label;
    // CreateWebview does not need the loop, so on the main thread it is built inside this call;
    // from other threads a failure, such as an unknown or closing window, is only logged.
    if (auto sent = m_context->send(message::CreateWebview { window, id, std::move(attributes) }); !sent)
        return fail(sent.error());
    return DetachedWebview { std::move(label), WebviewDispatcher(m_context, window, id) };
}

Result<void> NativeRuntimeHandle::run_on_main_thread(std::function<void()> task) const
{
    // On the main thread the task runs right away inside this call; from other threads it runs
    // later on the loop.
    return m_context->send(message::Task { std::move(task) });
}

// Posted even from the main thread: only the loop's message handler runs an exit cycle, and
// executing RequestExit directly panics.
Result<void> NativeRuntimeHandle::request_exit(int code) const { return m_context->post(message::RequestExit { code }); }

Result<void> NativeRuntimeHandle::send_user_event(std::any payload) const
{
    // Posted so the run callback never runs inside whatever the sender is doing.
    return m_context->post(message::UserEvent { std::move(payload) });
}

Result<void> NativeRuntimeHandle::send_menu_event(std::string item_id) const
{
    return m_context->post(message::MenuActivated { std::move(item_id) });
}

Result<void> NativeRuntimeHandle::present(std::string activation_token) const
{
    // The token is moved into the task, which runs in place on the main thread or later on the
    // loop.
    return m_context->send(message::Task { [context = m_context, activation_token = std::move(activation_token)] {
        context->present(activation_token);
    } });
}

Result<void> NativeRuntimeHandle::hide_application() const
{
    return m_context->send(message::Task { [context = m_context] { context->hide_application(); } });
}

Result<PhysicalPoint> NativeRuntimeHandle::cursor_position() const
{
    // The reply sender travels inside the message; if the message is dropped unrun, its copies die
    // with it and the channel closes, which wakes a waiting receiver with nothing instead of
    // leaving it blocked.
    return m_context->query<PhysicalPoint>([](OneShotSender<Result<PhysicalPoint>> reply) {
        return Message(message::EventLoopWindowTarget { [reply](Platform& platform) {
            auto position = platform.windows().cursor_position();
            // A position the window system cannot give becomes the failed_to_get_cursor_position
            // error.
            reply.send(position ? std::move(position) : fail(RuntimeError::failed_to_get_cursor_position()));
        } });
    });
}

Result<void> NativeRuntimeHandle::set_theme(std::optional<Theme> theme) const
{
    // No reply: the result only says whether the message was run or queued.
    return m_context->send(message::EventLoopWindowTarget { [theme](Platform& platform) { platform.windows().set_app_theme(theme); } });
}

Result<std::optional<Monitor>> NativeRuntimeHandle::primary_monitor() const
{
    return m_context->call_on_main([](Platform& platform) { return Result<std::optional<Monitor>>(platform.windows().primary_monitor()); });
}

Result<std::vector<Monitor>> NativeRuntimeHandle::available_monitors() const
{
    return m_context->call_on_main([](Platform& platform) { return Result<std::vector<Monitor>>(platform.windows().available_monitors()); });
}

}
