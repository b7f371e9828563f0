// Window operations as messages for the main thread.
#include "runtime/window_dispatcher.hpp"

#include "runtime/runtime_context.hpp"

namespace corvane::runtime {

WindowDispatcher::WindowDispatcher(std::shared_ptr<RuntimeContext> context, WindowId id)
    : m_context(std::move(context))
    , m_id(id)
{
}

template <typename T, typename Read>
Result<T> WindowDispatcher::query(Read read) const
{
    return m_context->query<T>([&](OneShotSender<Result<T>> reply) {
        return Message(message::Window { m_id,
            message::WindowOperation { [read, reply](Platform& platform, WindowId id, const WindowWrapper& window) {
                reply.send(read(platform, id, window));
            } } });
    });
}

template <typename Apply>
Result<void> WindowDispatcher::command(Apply apply) const
{
    return m_context->send(message::Window { m_id,
        message::WindowOperation {
            [apply](Platform& platform, WindowId id, const WindowWrapper&) { apply(platform, id); } } });
}

Result<PhysicalSize> WindowDispatcher::inner_size() const
{
    auto const context = m_context;
    return query<PhysicalSize>([context](Platform&, WindowId id, const WindowWrapper& window) {
        return context->inner_size(id, window);
    });
}

Result<PhysicalSize> WindowDispatcher::outer_size() const
{
    return query<PhysicalSize>([](Platform& platform, WindowId id, const WindowWrapper&) { return platform.outer_size(id); });
}

Result<PhysicalPosition> WindowDispatcher::inner_position() const
{
    return query<PhysicalPosition>(
        [](Platform& platform, WindowId id, const WindowWrapper&) { return platform.inner_position(id); });
}

Result<PhysicalPosition> WindowDispatcher::outer_position() const
{
    return query<PhysicalPosition>(
        [](Platform& platform, WindowId id, const WindowWrapper&) { return platform.outer_position(id); });
}

Result<double> WindowDispatcher::scale_factor() const
{
    return query<double>([](Platform& platform, WindowId id, const WindowWrapper&) { return platform.scale_factor(id); });
}

Result<bool> WindowDispatcher::flag(WindowFlag flag) const
{
    return query<bool>([flag](Platform& platform, WindowId id, const WindowWrapper&) { return platform.flag(id, flag); });
}

Result<std::string> WindowDispatcher::title() const
{
    return query<std::string>([](Platform& platform, WindowId id, const WindowWrapper&) { return platform.title(id); });
}

Result<Theme> WindowDispatcher::theme() const
{
    return query<Theme>([](Platform& platform, WindowId id, const WindowWrapper&) { return platform.theme(id); });
}

Result<std::optional<Monitor>> WindowDispatcher::current_monitor() const
{
    return query<std::optional<Monitor>>([](Platform& platform, WindowId id, const WindowWrapper&) {
        return Result<std::optional<Monitor>>(platform.current_monitor(id));
    });
}

Result<std::optional<Monitor>> WindowDispatcher::primary_monitor() const
{
    return query<std::optional<Monitor>>([](Platform& platform, WindowId, const WindowWrapper&) {
        return Result<std::optional<Monitor>>(platform.primary_monitor());
    });
}

Result<std::vector<Monitor>> WindowDispatcher::available_monitors() const
{
    return query<std::vector<Monitor>>([](Platform& platform, WindowId, const WindowWrapper&) {
        return Result<std::vector<Monitor>>(platform.available_monitors());
    });
}

Result<std::optional<Monitor>> WindowDispatcher::monitor_from_point(PhysicalPoint point) const
{
    return query<std::optional<Monitor>>([point](Platform& platform, WindowId, const WindowWrapper&) {
        return Result<std::optional<Monitor>>(platform.monitor_from_point(point));
    });
}

Result<void> WindowDispatcher::set_title(std::string title) const
{
    return command([title = std::move(title)](Platform& platform, WindowId id) { platform.set_title(id, title); });
}

Result<void> WindowDispatcher::set_flag(WindowFlag flag, bool on) const
{
    return command([flag, on](Platform& platform, WindowId id) { platform.set_flag(id, flag, on); });
}

Result<void> WindowDispatcher::set_inner_size(LogicalSize size) const
{
    return command([size](Platform& platform, WindowId id) { platform.set_inner_size(id, size); });
}

Result<void> WindowDispatcher::set_outer_position(LogicalPosition position) const
{
    return command([position](Platform& platform, WindowId id) { platform.set_outer_position(id, position); });
}

Result<void> WindowDispatcher::set_size_constraints(std::optional<LogicalSize> min, std::optional<LogicalSize> max) const
{
    return command([min, max](Platform& platform, WindowId id) { platform.set_size_constraints(id, min, max); });
}

Result<void> WindowDispatcher::set_theme(std::optional<Theme> theme) const
{
    return command([theme](Platform& platform, WindowId id) { platform.set_theme(id, theme); });
}

Result<void> WindowDispatcher::set_background_color(std::optional<Color> color) const
{
    return command([color](Platform& platform, WindowId id) { platform.set_background_color(id, color); });
}

Result<void> WindowDispatcher::set_icon(std::optional<RgbaImage> icon) const
{
    return command([icon = std::move(icon)](Platform& platform, WindowId id) { platform.set_icon(id, icon); });
}

Result<void> WindowDispatcher::close() const { return m_context->post(message::Window { m_id, message::Close {} }); }

Result<void> WindowDispatcher::destroy() const { return m_context->post(message::Window { m_id, message::Destroy {} }); }

Result<std::uint32_t> WindowDispatcher::on_window_event(WindowEventListener listener) const
{
    std::uint32_t const id = m_context->next_window_listener_id();
    auto posted = m_context->post(message::Window { m_id, message::AddWindowListener { id, std::move(listener) } });
    if (!posted)
        return fail(posted.error());
    return id;
}

}
