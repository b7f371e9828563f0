// Window operations as messages for the main thread.
#include "runtime/window_dispatcher.hpp"

#include "runtime/facet_call.hpp"
#include "runtime/runtime_context.hpp"

#include <utility>

namespace corvane::runtime {

// Copies of a dispatcher share one context, so a handle can be copied freely across threads while
// the context lives as long as any copy.
WindowDispatcher::WindowDispatcher(std::shared_ptr<RuntimeContext> context, WindowId id)
    : m_context(std::move(context))
    , m_id(id)
{
}

// Builds, inside the callback given to the context's query, a Window message whose operation runs
// `read` on the main thread with the platform, the window id and the window's record, and sends
// the result through the one-shot reply that the context's query hands back to the caller.
template <typename T, typename Read>
Result<T> WindowDispatcher::query_with(Read read) const
{
    // The builder captures by reference, while the operation copies `read` and `reply` into
    // itself, since it runs later on the main thread.
    return m_context->query<T>([&](OneShotSender<Result<T>> reply) {
        return Message(message::Window { m_id,
            message::WindowOperation { [read, reply](Platform& platform, WindowId id, const WindowWrapper& window) {
                // Success or error, the result of `read` is forwarded unchanged, so the caller
                // sees the platform's own error.
                reply.send(read(platform, id, window));
            } } });
    });
}

// The answer type comes from the facet member itself: for outer_size, call_facet yields
// Result<PhysicalSize>, so value_type is PhysicalSize and query_with<PhysicalSize> is used.
template <auto Member, typename... Args>
auto WindowDispatcher::query(Args... args) const
{
    using Answer = decltype(call_facet<Member>(std::declval<Platform&>(), m_id, args...));
    // Arguments are moved into the closure so it owns them when it runs on the main thread; the
    // window record is not needed for a plain facet query.
    return query_with<typename Answer::value_type>([... args = std::move(args)](Platform& platform, WindowId id, const WindowWrapper&) {
        return call_facet<Member>(platform, id, args...);
    });
}

// No reply channel is made, so the returned result only tells whether the message was handed to
// the context; the facet member's own result is discarded on the main thread.
template <auto Member, typename... Args>
Result<void> WindowDispatcher::command(Args... args) const
{
    return m_context->send(message::Window { m_id,
        message::WindowOperation { [... args = std::move(args)](Platform& platform, WindowId id, const WindowWrapper&) {
            (void)call_facet<Member>(platform, id, args...);
        } } });
}

// Inner size is not read from a WindowSystem member but computed by the context from the id and
// the window's record, hence query_with instead of query.
Result<PhysicalSize> WindowDispatcher::inner_size() const
{
    // The shared pointer is copied into the closure so the context stays alive however long the
    // message waits.
    auto const context = m_context;
    return query_with<PhysicalSize>([context](Platform&, WindowId id, const WindowWrapper& window) {
        return context->inner_size(id, window);
    });
}

// Each plain query just names its WindowSystem member; call_facet reaches it through the platform
// on the main thread.
Result<PhysicalSize> WindowDispatcher::outer_size() const { return query<&WindowSystem::outer_size>(); }
Result<PhysicalPosition> WindowDispatcher::inner_position() const { return query<&WindowSystem::inner_position>(); }
Result<PhysicalPosition> WindowDispatcher::outer_position() const { return query<&WindowSystem::outer_position>(); }
Result<double> WindowDispatcher::scale_factor() const { return query<&WindowSystem::scale_factor>(); }
Result<bool> WindowDispatcher::flag(WindowFlag flag) const { return query<&WindowSystem::flag>(flag); }
Result<std::string> WindowDispatcher::title() const { return query<&WindowSystem::title>(); }
Result<Theme> WindowDispatcher::theme() const { return query<&WindowSystem::theme>(); }
Result<std::optional<Monitor>> WindowDispatcher::current_monitor() const { return query<&WindowSystem::current_monitor>(); }
Result<std::optional<Monitor>> WindowDispatcher::primary_monitor() const { return query<&WindowSystem::primary_monitor>(); }
Result<std::vector<Monitor>> WindowDispatcher::available_monitors() const
{
    return query<&WindowSystem::available_monitors>();
}
Result<std::optional<Monitor>> WindowDispatcher::monitor_from_point(PhysicalPoint point) const
{
    return query<&WindowSystem::monitor_from_point>(point);
}

// Commands return once the message is queued; a failure inside the platform call is not reported
// back.
Result<void> WindowDispatcher::set_title(std::string title) const { return command<&WindowSystem::set_title>(std::move(title)); }
Result<void> WindowDispatcher::set_flag(WindowFlag flag, bool on) const { return command<&WindowSystem::set_flag>(flag, on); }
Result<void> WindowDispatcher::set_inner_size(LogicalSize size) const { return command<&WindowSystem::set_inner_size>(size); }
Result<void> WindowDispatcher::set_outer_position(LogicalPosition position) const
{
    return command<&WindowSystem::set_outer_position>(position);
}
Result<void> WindowDispatcher::set_size_constraints(std::optional<LogicalSize> min, std::optional<LogicalSize> max) const
{
    return command<&WindowSystem::set_size_constraints>(min, max);
}
Result<void> WindowDispatcher::set_theme(std::optional<Theme> theme) const { return command<&WindowSystem::set_theme>(theme); }
Result<void> WindowDispatcher::set_background_color(std::optional<Color> color) const
{
    return command<&WindowSystem::set_background_color>(color);
}
Result<void> WindowDispatcher::set_icon(std::optional<RgbaImage> icon) const
{
    return command<&WindowSystem::set_icon>(std::move(icon));
}

// Close and Destroy are messages of their own rather than facet commands, so the loop decides what
// happens to the window.
Result<void> WindowDispatcher::close() const { return m_context->post(message::Window { m_id, message::Close {} }); }

Result<void> WindowDispatcher::destroy() const { return m_context->post(message::Window { m_id, message::Destroy {} }); }

Result<std::uint32_t> WindowDispatcher::on_window_event(WindowEventListener listener) const
{
    // The id is taken before posting so it can be returned at once, although the listener is only
    // added when the loop handles the message.
    std::uint32_t const id = m_context->next_window_listener_id();
    auto posted = m_context->post(message::Window { m_id, message::AddWindowListener { id, std::move(listener) } });
    if (!posted)
        return fail(posted.error());
    return id;
}

}
