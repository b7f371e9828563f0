// Web view operations as messages for the main thread.
#include "runtime/webview_dispatcher.hpp"

#include "runtime/runtime_context.hpp"

#include <algorithm>

namespace corvane::runtime {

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

template <typename T, typename Read>
Result<T> WebviewDispatcher::query(Read read) const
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

template <typename Apply>
Result<void> WebviewDispatcher::command(Apply apply) const
{
    std::lock_guard const lock(m_window->mutex);
    return m_context->send(message::Webview { m_window->id, m_id, message::WebviewOperation { std::move(apply) } });
}

Result<void> WebviewDispatcher::evaluate_script(std::string script) const
{
    return command([script = std::move(script)](Platform& platform, WindowId, WindowWrapper&, WebviewWrapper& webview) {
        platform.evaluate_script(webview.id, script);
    });
}

Result<std::string> WebviewDispatcher::url() const
{
    return query<std::string>([](Platform& platform, WindowId, WebviewId id) { return platform.url(id); });
}

Result<void> WebviewDispatcher::load_url(std::string url) const
{
    return command([url = std::move(url)](Platform& platform, WindowId, WindowWrapper&, WebviewWrapper& webview) {
        platform.load_url(webview.id, url);
    });
}

Result<void> WebviewDispatcher::reload() const
{
    return command([](Platform& platform, WindowId, WindowWrapper&, WebviewWrapper& webview) { platform.reload(webview.id); });
}

Result<LogicalRect> WebviewDispatcher::bounds() const
{
    return query<LogicalRect>([](Platform& platform, WindowId, WebviewId id) { return platform.webview_bounds(id); });
}

namespace {

    // A web view that cannot tell its bounds answers with the same text as a lost loop.
    Result<std::pair<LogicalRect, double>> scaled_bounds(Platform& platform, WindowId window, WebviewId id)
    {
        auto const bounds = platform.webview_bounds(id);
        if (!bounds)
            return fail(RuntimeError::failed_to_send_message());
        auto const scale = platform.scale_factor(window);
        if (!scale)
            return fail(scale.error());
        return std::pair { *bounds, *scale };
    }

}

Result<PhysicalPosition> WebviewDispatcher::position() const
{
    return query<PhysicalPosition>([](Platform& platform, WindowId window, WebviewId id) -> Result<PhysicalPosition> {
        auto const scaled = scaled_bounds(platform, window, id);
        if (!scaled)
            return fail(scaled.error());
        return to_physical(scaled->first.position, scaled->second);
    });
}

Result<PhysicalSize> WebviewDispatcher::size() const
{
    return query<PhysicalSize>([](Platform& platform, WindowId window, WebviewId id) -> Result<PhysicalSize> {
        auto const scaled = scaled_bounds(platform, window, id);
        if (!scaled)
            return fail(scaled.error());
        return to_physical(scaled->first.size, scaled->second);
    });
}

Result<void> WebviewDispatcher::set_bounds(LogicalRect bounds) const
{
    return command([bounds](Platform& platform, WindowId, WindowWrapper&, WebviewWrapper& webview) {
        (void)platform.set_webview_bounds(webview.id, bounds);
    });
}

Result<void> WebviewDispatcher::set_auto_resize(bool on) const
{
    return command([on](Platform& platform, WindowId window, WindowWrapper&, WebviewWrapper& webview) {
        webview.bounds.reset();
        if (!on)
            return;
        auto const bounds = platform.webview_bounds(webview.id);
        auto const content = platform.content_size(window);
        if (!bounds || !content || content->width <= 0 || content->height <= 0)
            return;
        auto const fraction = [](double part, double whole) { return static_cast<float>(part / whole); };
        webview.bounds = WebviewBounds {
            fraction(bounds->position.x, content->width),
            fraction(bounds->position.y, content->height),
            fraction(bounds->size.width, content->width),
            fraction(bounds->size.height, content->height),
        };
    });
}

Result<void> WebviewDispatcher::set_visible(bool visible) const
{
    return command([visible](Platform& platform, WindowId, WindowWrapper&, WebviewWrapper& webview) {
        platform.set_webview_visible(webview.id, visible);
    });
}

Result<void> WebviewDispatcher::set_focus() const
{
    return command([](Platform& platform, WindowId, WindowWrapper&, WebviewWrapper& webview) { platform.focus_webview(webview.id); });
}

Result<void> WebviewDispatcher::set_zoom(double factor) const
{
    return command([factor](Platform& platform, WindowId, WindowWrapper&, WebviewWrapper& webview) {
        platform.set_webview_zoom(webview.id, factor);
    });
}

Result<void> WebviewDispatcher::set_background_color(std::optional<Color> color) const
{
    return command([color](Platform& platform, WindowId, WindowWrapper&, WebviewWrapper& webview) {
        platform.set_webview_background_color(webview.id, color);
    });
}

Result<void> WebviewDispatcher::close() const
{
    return command([](Platform& platform, WindowId, WindowWrapper& window, WebviewWrapper& webview) {
        WebviewId const id = webview.id;
        platform.close_webview(id);
        // `webview` is an element of this list: nothing may touch it after the erase.
        std::erase_if(window.webviews, [id](const WebviewWrapper& candidate) { return candidate.id == id; });
    });
}

Result<std::uint32_t> WebviewDispatcher::on_webview_event(WebviewEventListener listener) const
{
    std::uint32_t const id = m_context->next_webview_listener_id();
    std::lock_guard const lock(m_window->mutex);
    auto posted = m_context->post(message::Webview { m_window->id, m_id, message::AddWebviewListener { id, std::move(listener) } });
    if (!posted)
        return fail(posted.error());
    return id;
}

}
