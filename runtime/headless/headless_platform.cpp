// The headless backend: records instead of native objects, a queue instead of a native loop.
#include "runtime/headless/headless_platform.hpp"

#include "runtime/runtime_error.hpp"

#include <utility>

namespace corvane::runtime::headless {

namespace {

    bool contains(PhysicalPosition origin, PhysicalSize size, PhysicalPoint point)
    {
        return point.x >= origin.x && point.y >= origin.y && point.x < static_cast<double>(origin.x) + size.width
            && point.y < static_cast<double>(origin.y) + size.height;
    }

    // A load of the web view's current URL, done at once: the new document replaces the old one.
    void report_page_load(const WebviewRecord& record)
    {
        // Copies: a handler may close the web view, and the record with it.
        auto const handler = record.attributes.page_load_handler;
        if (!handler)
            return;
        auto const url = record.url;
        handler(PageLoadEvent::Started, url);
        handler(PageLoadEvent::Committed, url);
        handler(PageLoadEvent::Finished, url);
    }

}

bool SchemeExchange::wait_for(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_done.wait_for(lock, timeout, [&] { return m_finished; });
}

std::optional<SchemeResponse> SchemeExchange::response()
{
    std::lock_guard const lock(m_mutex);
    return m_response;
}

bool SchemeExchange::dropped()
{
    std::lock_guard const lock(m_mutex);
    return m_finished && !m_response;
}

void SchemeExchange::finish(std::optional<SchemeResponse> response)
{
    {
        std::lock_guard const lock(m_mutex);
        m_finished = true;
        m_response = std::move(response);
    }
    m_done.notify_all();
}

HeadlessPlatform::HeadlessPlatform()
    : m_monitors { Monitor { .name = "Headless",
        .size = { 1920, 1080 },
        .position = { 0, 0 },
        .work_area_size = { 1920, 1040 },
        .work_area_position = { 0, 0 },
        .scale_factor = 1.0 } }
{
}

HeadlessPlatform::~HeadlessPlatform()
{
    // Tasks still queued may hold reply senders; destroying them wakes whoever waits.
    std::deque<std::function<void()>> left;
    {
        std::lock_guard const lock(m_queue_mutex);
        m_accepting = false;
        left.swap(m_queue);
    }
}

void HeadlessPlatform::post(std::function<void()> task)
{
    {
        std::lock_guard const lock(m_queue_mutex);
        if (!m_accepting)
            return;
        m_queue.push_back(std::move(task));
    }
    m_queue_ready.notify_one();
}

void HeadlessPlatform::start(EventHandler on_event)
{
    m_handler = std::move(on_event);
    m_running = true;
    report(platform_event::Started {});
    finish_if_exiting();
}

std::size_t HeadlessPlatform::pending_tasks() const
{
    std::lock_guard const lock(m_queue_mutex);
    return m_queue.size();
}

void HeadlessPlatform::pump_until_idle()
{
    finish_if_exiting();
    while (m_running) {
        std::function<void()> task;
        {
            std::lock_guard const lock(m_queue_mutex);
            if (m_queue.empty())
                return;
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        task();
        finish_if_exiting();
    }
}

int HeadlessPlatform::run(EventHandler on_event)
{
    start(std::move(on_event));
    while (m_running) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_queue_mutex);
            m_queue_ready.wait(lock, [&] { return !m_queue.empty(); });
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        task();
        finish_if_exiting();
    }
    return m_exit_code.value_or(0);
}

void HeadlessPlatform::exit(int code) { m_exit_requested = code; }

void HeadlessPlatform::finish_if_exiting()
{
    if (!m_running || !m_exit_requested)
        return;
    std::deque<std::function<void()>> left;
    {
        std::lock_guard const lock(m_queue_mutex);
        m_accepting = false;
        left.swap(m_queue);
    }
    left.clear();
    m_running = false;
    m_exit_code = m_exit_requested;
    report(platform_event::LoopDestroyed {});
    m_handler = nullptr;
}

void HeadlessPlatform::report(PlatformEvent event)
{
    if (m_handler)
        m_handler(event);
}

void HeadlessPlatform::queue_event(PlatformEvent event)
{
    post([this, event = std::move(event)] { report(event); });
}

WindowRecord* HeadlessPlatform::find_window(WindowId id)
{
    auto const found = m_windows.find(id);
    return found == m_windows.end() ? nullptr : &found->second;
}

WebviewRecord* HeadlessPlatform::find_webview(WebviewId id)
{
    auto const found = m_webviews.find(id);
    return found == m_webviews.end() ? nullptr : &found->second;
}

const WindowRecord* HeadlessPlatform::window(WindowId id) const
{
    return const_cast<HeadlessPlatform*>(this)->find_window(id);
}

const WebviewRecord* HeadlessPlatform::webview(WebviewId id) const
{
    return const_cast<HeadlessPlatform*>(this)->find_webview(id);
}

std::vector<WindowId> HeadlessPlatform::windows() const
{
    std::vector<WindowId> ids;
    for (auto const& [id, record] : m_windows)
        ids.push_back(id);
    return ids;
}

// The window system's side: each change is applied when the loop gets to it, then reported.

void HeadlessPlatform::press_close_button(WindowId id)
{
    queue_event(platform_event::Window { id, CloseButtonPressed {} });
}

void HeadlessPlatform::resize(WindowId id, LogicalSize size)
{
    post([this, id, size] {
        auto* record = find_window(id);
        if (!record)
            return;
        record->content_size = size;
        for (auto& [webview_id, webview] : m_webviews) {
            if (webview.window == id && webview.fills_window)
                webview.bounds = { {}, size };
        }
        report(platform_event::Window { id, Resized { to_physical(size, record->scale_factor) } });
    });
}

void HeadlessPlatform::move(WindowId id, LogicalPosition position)
{
    post([this, id, position] {
        auto* record = find_window(id);
        if (!record)
            return;
        record->position = position;
        report(platform_event::Window { id, Moved { to_physical(position, record->scale_factor) } });
    });
}

void HeadlessPlatform::focus(WindowId id, bool focused)
{
    post([this, id, focused] {
        auto* record = find_window(id);
        if (!record)
            return;
        record->flags[WindowFlag::Focused] = focused;
        report(platform_event::Window { id, Focused { focused } });
    });
}

void HeadlessPlatform::change_scale_factor(WindowId id, double scale_factor)
{
    post([this, id, scale_factor] {
        auto* record = find_window(id);
        if (!record)
            return;
        record->scale_factor = scale_factor;
        report(platform_event::Window { id, ScaleFactorChanged { scale_factor, to_physical(record->content_size, scale_factor) } });
    });
}

void HeadlessPlatform::change_system_theme(Theme theme)
{
    post([this, theme] {
        // Only a change of look is reported, as a window system's settings say it.
        if (std::exchange(m_system_theme, theme) == theme)
            return;
        for (auto const& [id, record] : m_windows) {
            if (!record.forced_theme && !m_app_theme)
                report(platform_event::Window { id, ThemeChanged { theme } });
        }
    });
}

void HeadlessPlatform::drag(WebviewId id, DragDropEvent event)
{
    post([this, id, event = std::move(event)] {
        auto const* record = find_webview(id);
        if (record && record->attributes.drag_drop_enabled)
            report(platform_event::WebviewDragDrop { id, event });
    });
}

void HeadlessPlatform::open_urls(std::vector<std::string> urls, std::optional<std::string> activation_token)
{
    queue_event(platform_event::Opened { std::move(urls), std::move(activation_token) });
}

void HeadlessPlatform::reopen(std::string activation_token)
{
    queue_event(platform_event::Reopen { std::move(activation_token) });
}

void HeadlessPlatform::terminate_web_content(WebviewId id) { queue_event(platform_event::WebContentProcessTerminated { id }); }

void HeadlessPlatform::end_download(WebviewId id, std::string path, std::optional<std::string> failure)
{
    queue_event(platform_event::DownloadEnded { id, std::move(path), std::move(failure) });
}

void HeadlessPlatform::activate_menu_item(WindowId window, std::uint32_t handle)
{
    post([this, window, handle] {
        if (m_menu_handler)
            m_menu_handler(window, handle);
    });
}

// The page's side.

void HeadlessPlatform::post_ipc_message(WebviewId id, std::string text)
{
    auto const* record = find_webview(id);
    if (!record || !record->attributes.ipc_handler)
        return;
    // Like a web engine, a text longer than the limit is handed over unread.
    std::optional<std::string> posted;
    if (text.size() <= record->attributes.max_ipc_message_length)
        posted = std::move(text);
    record->attributes.ipc_handler(std::move(posted), record->url);
}

std::shared_ptr<SchemeExchange> HeadlessPlatform::send_scheme_request(
    WebviewId id, const std::string& scheme, SchemeRequest request)
{
    auto exchange = std::make_shared<SchemeExchange>();
    auto const* record = find_webview(id);
    auto const handler = record ? record->attributes.uri_scheme_handlers.find(scheme) : decltype(record->attributes.uri_scheme_handlers.end()) {};
    if (!record || handler == record->attributes.uri_scheme_handlers.end()) {
        // What a browser does with an unknown scheme: the request fails.
        exchange->finish(std::nullopt);
        return exchange;
    }
    handler->second(std::move(request),
        SchemeResponder([exchange](std::optional<SchemeResponse> response) { exchange->finish(std::move(response)); }));
    return exchange;
}

NavigationDecision HeadlessPlatform::navigate(WebviewId id, const NavigationRequest& request)
{
    auto* record = find_webview(id);
    if (!record)
        return NavigationDecision::Refuse;
    auto const& handler = record->attributes.navigation_handler;
    auto decision = handler ? handler(request) : NavigationDecision::Allow;
    if (decision == NavigationDecision::Allow && request.kind == NavigationKind::Frame && handler)
        decision = handler(NavigationRequest { request.url, NavigationKind::MainFrameResponse, false, false });
    if (decision == NavigationDecision::OpenExternally)
        m_opened_externally.push_back(request.url);
    // This backend has no second window to open.
    if (decision == NavigationDecision::Allow && request.kind != NavigationKind::NewWindow)
        load_url(id, request.url);
    return decision;
}

// Platform: windows.

Result<void> HeadlessPlatform::create_window(WindowId id, const WindowAttributes& attributes)
{
    if (attributes.parent && !find_window(*attributes.parent))
        return fail(RuntimeError::window_not_found());
    WindowRecord record;
    record.attributes = attributes;
    record.title = attributes.title;
    record.content_size = attributes.inner_size.value_or(default_inner_size);
    record.position = attributes.position.value_or(LogicalPosition {});
    record.scale_factor = m_monitors.empty() ? 1.0 : m_monitors.front().scale_factor;
    record.flags = {
        { WindowFlag::Fullscreen, attributes.fullscreen },
        { WindowFlag::Minimized, false },
        { WindowFlag::Maximized, attributes.maximized },
        { WindowFlag::Focused, attributes.focus && attributes.visible },
        { WindowFlag::Decorated, attributes.decorations },
        { WindowFlag::Resizable, attributes.resizable },
        { WindowFlag::Maximizable, attributes.maximizable },
        { WindowFlag::Minimizable, attributes.minimizable },
        { WindowFlag::Closable, attributes.closable },
        { WindowFlag::Visible, attributes.visible },
        { WindowFlag::Enabled, true },
        { WindowFlag::AlwaysOnTop, attributes.always_on_top },
        { WindowFlag::AlwaysOnBottom, attributes.always_on_bottom },
        { WindowFlag::VisibleOnAllWorkspaces, attributes.visible_on_all_workspaces },
        { WindowFlag::ContentProtected, attributes.content_protected },
    };
    record.forced_theme = attributes.theme;
    record.background_color = attributes.background_color;
    record.icon = attributes.icon;
    m_windows.insert_or_assign(id, std::move(record));
    return {};
}

void HeadlessPlatform::close_window(WindowId id)
{
    if (m_windows.erase(id) == 0)
        return;
    std::erase_if(m_webviews, [id](const auto& entry) { return entry.second.window == id; });
    queue_event(platform_event::Window { id, Destroyed {} });
}

Result<double> HeadlessPlatform::scale_factor(WindowId id) const
{
    auto const* record = window(id);
    if (!record)
        return fail(RuntimeError::window_not_found());
    return record->scale_factor;
}

Result<LogicalSize> HeadlessPlatform::content_size(WindowId id) const
{
    auto const* record = window(id);
    if (!record)
        return fail(RuntimeError::window_not_found());
    return record->content_size;
}

Result<PhysicalSize> HeadlessPlatform::outer_size(WindowId id) const
{
    auto const* record = window(id);
    if (!record)
        return fail(RuntimeError::window_not_found());
    return to_physical(record->content_size, record->scale_factor);
}

Result<PhysicalPosition> HeadlessPlatform::inner_position(WindowId id) const
{
    auto const* record = window(id);
    if (!record)
        return fail(RuntimeError::window_not_found());
    return to_physical(record->position, record->scale_factor);
}

Result<PhysicalPosition> HeadlessPlatform::outer_position(WindowId id) const { return inner_position(id); }

Result<std::string> HeadlessPlatform::title(WindowId id) const
{
    auto const* record = window(id);
    if (!record)
        return fail(RuntimeError::window_not_found());
    return record->title;
}

Result<bool> HeadlessPlatform::flag(WindowId id, WindowFlag flag) const
{
    auto const* record = window(id);
    if (!record)
        return fail(RuntimeError::window_not_found());
    auto const is_set = [&](WindowFlag which) {
        auto const found = record->flags.find(which);
        return found != record->flags.end() && found->second;
    };
    // A minimized window is not visible.
    if (flag == WindowFlag::Visible)
        return is_set(WindowFlag::Visible) && !is_set(WindowFlag::Minimized);
    return is_set(flag);
}

Result<Theme> HeadlessPlatform::theme(WindowId id) const
{
    auto const* record = window(id);
    if (!record)
        return fail(RuntimeError::window_not_found());
    return record->forced_theme.value_or(m_app_theme.value_or(m_system_theme));
}

void HeadlessPlatform::set_title(WindowId id, const std::string& title)
{
    if (auto* record = find_window(id))
        record->title = title;
}

void HeadlessPlatform::set_flag(WindowId id, WindowFlag flag, bool on)
{
    if (auto* record = find_window(id))
        record->flags[flag] = on;
}

void HeadlessPlatform::present_window(WindowId id, const std::string& activation_token)
{
    auto* record = find_window(id);
    if (!record)
        return;
    m_presented.emplace_back(id, activation_token);
    record->flags[WindowFlag::Minimized] = false;
    record->flags[WindowFlag::Visible] = true;
    if (!std::exchange(record->flags[WindowFlag::Focused], true))
        queue_event(platform_event::Window { id, Focused { true } });
}

void HeadlessPlatform::set_inner_size(WindowId id, LogicalSize size)
{
    if (find_window(id))
        resize(id, size);
}

void HeadlessPlatform::set_outer_position(WindowId id, LogicalPosition position)
{
    if (find_window(id))
        move(id, position);
}

void HeadlessPlatform::set_size_constraints(WindowId id, std::optional<LogicalSize> min, std::optional<LogicalSize> max)
{
    if (auto* record = find_window(id)) {
        record->min_size = min;
        record->max_size = max;
    }
}

void HeadlessPlatform::set_theme(WindowId id, std::optional<Theme> theme)
{
    if (auto* record = find_window(id))
        record->forced_theme = theme;
}

void HeadlessPlatform::set_background_color(WindowId id, std::optional<Color> color)
{
    if (auto* record = find_window(id))
        record->background_color = color;
}

void HeadlessPlatform::set_icon(WindowId id, std::optional<RgbaImage> icon)
{
    if (auto* record = find_window(id))
        record->icon = std::move(icon);
}

// Platform: monitors and the cursor.

std::optional<Monitor> HeadlessPlatform::current_monitor(WindowId id) const
{
    auto const* record = window(id);
    if (!record)
        return std::nullopt;
    auto const position = to_physical(record->position, record->scale_factor);
    if (auto monitor = monitor_from_point({ static_cast<double>(position.x), static_cast<double>(position.y) }))
        return monitor;
    return primary_monitor();
}

std::optional<Monitor> HeadlessPlatform::primary_monitor() const
{
    if (m_monitors.empty())
        return std::nullopt;
    return m_monitors.front();
}

std::vector<Monitor> HeadlessPlatform::available_monitors() const { return m_monitors; }

std::optional<Monitor> HeadlessPlatform::monitor_from_point(PhysicalPoint point) const
{
    for (auto const& monitor : m_monitors) {
        if (contains(monitor.position, monitor.size, point))
            return monitor;
    }
    return std::nullopt;
}

Result<PhysicalPoint> HeadlessPlatform::cursor_position() const
{
    if (!m_cursor)
        return fail(RuntimeError::failed_to_get_cursor_position());
    return *m_cursor;
}

void HeadlessPlatform::set_app_theme(std::optional<Theme> theme) { m_app_theme = theme; }

// Platform: web views.

Result<void> HeadlessPlatform::create_webview(WindowId window_id, WebviewId id, WebviewAttributes attributes)
{
    auto const* window_record = find_window(window_id);
    if (!window_record)
        return fail(RuntimeError::window_not_found());
    WebviewRecord record;
    record.window = window_id;
    record.url = attributes.url;
    record.fills_window = !attributes.bounds;
    record.bounds = attributes.bounds.value_or(LogicalRect { {}, window_record->content_size });
    record.background_color = attributes.background_color;
    record.attributes = std::move(attributes);
    m_webviews.insert_or_assign(id, std::move(record));
    return {};
}

void HeadlessPlatform::close_webview(WebviewId id) { m_webviews.erase(id); }

void HeadlessPlatform::evaluate_script(WebviewId id, std::string script)
{
    if (auto* record = find_webview(id))
        record->evaluated_scripts.push_back(std::move(script));
}

Result<std::string> HeadlessPlatform::url(WebviewId id) const
{
    auto const* record = webview(id);
    if (!record)
        return fail(RuntimeError::failed_to_receive_message());
    return record->url;
}

void HeadlessPlatform::load_url(WebviewId id, const std::string& url)
{
    auto* record = find_webview(id);
    if (!record)
        return;
    record->url = url;
    report_page_load(*record);
}

void HeadlessPlatform::reload(WebviewId id)
{
    auto* record = find_webview(id);
    if (!record)
        return;
    ++record->reloads;
    report_page_load(*record);
}

Result<LogicalRect> HeadlessPlatform::webview_bounds(WebviewId id) const
{
    auto const* record = webview(id);
    if (!record)
        return fail(RuntimeError::failed_to_send_message());
    return record->bounds;
}

Result<void> HeadlessPlatform::set_webview_bounds(WebviewId id, LogicalRect bounds)
{
    auto* record = find_webview(id);
    if (!record)
        return fail(RuntimeError::failed_to_send_message());
    record->bounds = bounds;
    record->fills_window = false;
    return {};
}

void HeadlessPlatform::set_webview_visible(WebviewId id, bool visible)
{
    if (auto* record = find_webview(id))
        record->visible = visible;
}

void HeadlessPlatform::focus_webview(WebviewId id)
{
    if (auto* record = find_webview(id))
        record->focused = true;
}

void HeadlessPlatform::set_webview_zoom(WebviewId id, double factor)
{
    if (auto* record = find_webview(id))
        record->zoom = factor;
}

void HeadlessPlatform::set_webview_background_color(WebviewId id, std::optional<Color> color)
{
    if (auto* record = find_webview(id))
        record->background_color = color;
}

// Menus.

void HeadlessPlatform::set_menu_handler(MenuHandler handler) { m_menu_handler = std::move(handler); }

void HeadlessPlatform::set_window_menu(WindowId id, std::optional<MenuSnapshot> menu)
{
    if (auto* record = find_window(id))
        record->menu = std::move(menu);
}

void HeadlessPlatform::popup_menu(WindowId id, MenuSnapshot menu, std::optional<LogicalPosition> at)
{
    if (find_window(id))
        m_popups.push_back({ id, std::move(menu), at });
}

void HeadlessPlatform::editing_command(WindowId id, EditingCommand command)
{
    if (find_window(id))
        m_editing_commands.emplace_back(id, command);
}

void HeadlessPlatform::show_about_dialog(std::optional<WindowId>, AboutDialog about)
{
    m_about_dialogs.push_back(std::move(about));
}

}
