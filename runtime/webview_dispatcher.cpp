// Web view operations as messages for the main thread.
#include "runtime/webview_dispatcher.hpp"

#include "runtime/facet_call.hpp"
#include "runtime/runtime_context.hpp"

#include <algorithm>
#include <utility>

namespace corvane::runtime {

// The window id lives in a shared CurrentWindow behind its mutex rather than in a plain field;
// every read of it here takes that lock.
WebviewDispatcher::WebviewDispatcher(std::shared_ptr<RuntimeContext> context, WindowId window, WebviewId id)
    : m_context(std::move(context))
    , m_window(std::make_shared<CurrentWindow>())
    , m_id(id)
{
    m_window->id = window;
}

WindowId WebviewDispatcher::window_id() const
{
    std::lock_guard const lock(m_window->mutex);
    return m_window->id;
}

// The operation runs on the main thread against the web view's record and replies with whatever
// `read` returns; the caller waits in RuntimeContext::query, which does not block when already on
// the main thread.
template <typename T, typename Read>
Result<T> WebviewDispatcher::query_with(Read read) const
{
    // A query does not hold the window lock while it waits for the main thread.
    return m_context->query<T>([&](OneShotSender<Result<T>> reply) {
        return Message(message::Webview { window_id(), m_id,
            message::WebviewOperation {
                [read, reply](Platform& platform, WindowId window, WindowWrapper&, WebviewWrapper& webview) {
                    reply.send(read(platform, window, webview.id));
                } } });
    });
}

// The lock is held through send(), so the message carries the window id read under it; no reply is
// awaited, and the Result only says whether the message was sent.
template <typename Apply>
Result<void> WebviewDispatcher::command_with(Apply apply) const
{
    std::lock_guard const lock(m_window->mutex);
    return m_context->send(message::Webview { m_window->id, m_id, message::WebviewOperation { std::move(apply) } });
}

// The facet's own Result type fixes the answer type: a facet returning Result<std::string> makes
// this a Result<std::string> query.
template <auto Member, typename... Args>
auto WebviewDispatcher::query(Args... args) const
{
    using Answer = decltype(call_facet<Member>(std::declval<Platform&>(), m_id, args...));
    return query_with<typename Answer::value_type>([... args = std::move(args)](Platform& platform, WindowId, WebviewId id) {
        return call_facet<Member>(platform, id, args...);
    });
}

template <auto Member, typename... Args>
Result<void> WebviewDispatcher::command(Args... args) const
{
    // The facet's result is thrown away, so an operation that fails on the main thread is not
    // reported to the caller.
    return command_with([... args = std::move(args)](Platform& platform, WindowId, WindowWrapper&, WebviewWrapper& webview) {
        (void)call_facet<Member>(platform, webview.id, args...);
    });
}

Result<void> WebviewDispatcher::evaluate_script(std::string script) const { return command<&WebviewHost::evaluate_script>(std::move(script)); }

Result<std::string> WebviewDispatcher::url() const { return query<&WebviewHost::url>(); }

Result<void> WebviewDispatcher::load_url(std::string url) const { return command<&WebviewHost::load_url>(std::move(url)); }

Result<void> WebviewDispatcher::reload() const { return command<&WebviewHost::reload>(); }

Result<LogicalRect> WebviewDispatcher::bounds() const { return query<&WebviewHost::webview_bounds>(); }

namespace {

    // A web view that cannot tell its bounds answers with the same text as a lost loop.
    Result<std::pair<LogicalRect, double>> scaled_bounds(Platform& platform, WindowId window, WebviewId id)
    {
        auto const bounds = platform.webviews().webview_bounds(id);
        if (!bounds)
            return fail(RuntimeError::failed_to_send_message());
        // A failed scale factor lookup passes its own error through, unlike a failed bounds
        // lookup.
        auto const scale = platform.windows().scale_factor(window);
        if (!scale)
            return fail(scale.error());
        return std::pair { *bounds, *scale };
    }

}

Result<PhysicalPosition> WebviewDispatcher::position() const
{
    // Bounds and scale are read in one main-thread operation, so both belong to the same moment.
    return query_with<PhysicalPosition>([](Platform& platform, WindowId window, WebviewId id) -> Result<PhysicalPosition> {
        auto const scaled = scaled_bounds(platform, window, id);
        if (!scaled)
            return fail(scaled.error());
        return to_physical(scaled->first.position, scaled->second);
    });
}

Result<PhysicalSize> WebviewDispatcher::size() const
{
    return query_with<PhysicalSize>([](Platform& platform, WindowId window, WebviewId id) -> Result<PhysicalSize> {
        auto const scaled = scaled_bounds(platform, window, id);
        if (!scaled)
            return fail(scaled.error());
        return to_physical(scaled->first.size, scaled->second);
    });
}

Result<void> WebviewDispatcher::set_bounds(LogicalRect bounds) const { return command<&WebviewHost::set_webview_bounds>(bounds); }

Result<void> WebviewDispatcher::set_auto_resize(bool on) const
{
    // The stored fractions are cleared first, so turning auto-resize off, or failing to measure,
    // leaves the web view with none.
    return command_with([on](Platform& platform, WindowId window, WindowWrapper&, WebviewWrapper& webview) {
        webview.bounds.reset();
        if (!on)
            return;
        auto const bounds = platform.webviews().webview_bounds(webview.id);
        auto const content = platform.windows().content_size(window);
        // A zero or negative content size would divide by zero or flip signs, so the web view then
        // stays without auto-resize while the command still succeeds.
        if (!bounds || !content || content->width <= 0 || content->height <= 0)
            return;
        auto const fraction = [](double part, double whole) { return static_cast<float>(part / whole); };
        // Each edge becomes a fraction of the content area: a web view at x 200 and width 400, in
        // content 800 wide, stores x 0.25 and width 0.5.
        webview.bounds = RelativeBounds {
            fraction(bounds->position.x, content->width),
            fraction(bounds->position.y, content->height),
            fraction(bounds->size.width, content->width),
            fraction(bounds->size.height, content->height),
        };
    });
}

Result<void> WebviewDispatcher::set_visible(bool visible) const { return command<&WebviewHost::set_webview_visible>(visible); }

Result<void> WebviewDispatcher::set_focus() const { return command<&WebviewHost::focus_webview>(); }

Result<void> WebviewDispatcher::set_zoom(double factor) const { return command<&WebviewHost::set_webview_zoom>(factor); }

Result<void> WebviewDispatcher::set_background_color(std::optional<Color> color) const { return command<&WebviewHost::set_webview_background_color>(color); }

Result<void> WebviewDispatcher::close() const
{
    return command_with([](Platform& platform, WindowId, WindowWrapper& window, WebviewWrapper& webview) {
        // The id is copied because the erase below destroys the record that `webview` refers to.
        WebviewId const id = webview.id;
        platform.close_webview(id);
        // `webview` is an element of this list: nothing may touch it after the erase.
        std::erase_if(window.webviews, [id](const WebviewWrapper& candidate) { return candidate.id == id; });
    });
}

Result<std::uint32_t> WebviewDispatcher::on_webview_event(WebviewEventListener listener) const
{
    // The id is taken before posting and returned even though registration happens later on the
    // loop; a failed post uses up the id without reusing it.
    std::uint32_t const id = m_context->next_webview_listener_id();
    std::lock_guard const lock(m_window->mutex);
    // post() always queues, even from the main thread, so the listener is in place only once the
    // loop handles the message.
    auto posted = m_context->post(message::Webview { m_window->id, m_id, message::AddWebviewListener { id, std::move(listener) } });
    if (!posted)
        return fail(posted.error());
    return id;
}

}
