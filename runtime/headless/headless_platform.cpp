// The headless backend: records instead of native objects, a queue instead of a native loop.
#include "runtime/headless/headless_platform.hpp"

#include "runtime/instance_events.hpp"
#include "runtime/runtime_error.hpp"

#include <utility>

namespace corvane::runtime::headless {

bool SchemeExchange::wait_for(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    // The predicate guards against spurious wakeups; false means the timeout passed before finish
    // was called.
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
    // True only after finish was given nullopt, as for an unknown scheme; before finishing, it is
    // false.
    return m_finished && !m_response;
}

void SchemeExchange::finish(std::optional<SchemeResponse> response)
{
    {
        std::lock_guard const lock(m_mutex);
        m_finished = true;
        m_response = std::move(response);
    }
    // Waiters are woken after the lock is released, so they can read the response at once.
    m_done.notify_all();
}

// One fixed monitor at scale 1.0, whose work area is 40 logical units shorter than its size;
// create_window takes its scale factor from the first monitor.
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
        // Later posts are dropped; the swapped-out tasks are destroyed when left goes out of
        // scope, after the lock is released, so a task destructor that posts cannot lock the mutex
        // while it is still held.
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
        // A task posted after exit or destruction is discarded without running.
        m_queue.push_back(std::move(task));
    }
    m_queue_ready.notify_one();
}

void HeadlessPlatform::set_instance(std::unique_ptr<SingleInstance> instance) { m_instance = std::move(instance); }

void HeadlessPlatform::start(EventHandler on_event)
{
    m_handler = std::move(on_event);
    m_running = true;
    // Started is reported synchronously, before any single-instance request, which is queued
    // rather than reported directly.
    report(platform_event::Started {});
    if (m_instance)
        m_instance->deliver_to([this](InstanceRequest request) { queue_event(instance_event(std::move(request))); });
    // Catches an exit requested from within the Started handler.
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
    // Tasks run in FIFO order until the queue is empty; tasks posted by a running task are picked
    // up in the same call.
    while (m_running) {
        std::function<void()> task;
        {
            std::lock_guard const lock(m_queue_mutex);
            if (m_queue.empty())
                return;
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Runs outside the lock so the task can post more work.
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
            // Blocks until a task arrives; unlike pump_until_idle, an empty queue waits instead of
            // returning.
            m_queue_ready.wait(lock, [&] { return !m_queue.empty(); });
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        task();
        finish_if_exiting();
    }
    // With no exit code recorded, run returns 0.
    return m_exit_code.value_or(0);
}

// Only recorded; the loop stops after the current task, in finish_if_exiting.
void HeadlessPlatform::exit(int code) { m_exit_requested = code; }

void HeadlessPlatform::finish_if_exiting()
{
    // Returns at once after the first shutdown, because m_running is then false.
    if (!m_running || !m_exit_requested)
        return;
    std::deque<std::function<void()>> left;
    {
        std::lock_guard const lock(m_queue_mutex);
        m_accepting = false;
        left.swap(m_queue);
    }
    // Remaining tasks are destroyed unrun, outside the lock so their destructors can post, which
    // is now a no-op.
    left.clear();
    m_running = false;
    m_exit_code = m_exit_requested;
    // LoopDestroyed is the last event; clearing the handler afterwards makes later reports go
    // nowhere.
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
    // Deferred through the queue, so the event is reported in order with the tasks already posted.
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
    // Reuses the non-const lookup; the record is not modified through it.
    return const_cast<HeadlessPlatform*>(this)->find_window(id);
}

const WebviewRecord* HeadlessPlatform::webview(WebviewId id) const
{
    return const_cast<HeadlessPlatform*>(this)->find_webview(id);
}

std::vector<WindowId> HeadlessPlatform::window_ids() const
{
    std::vector<WindowId> ids;
    // Ids come out in the map's iteration order.
    for (auto const& [id, record] : m_windows)
        ids.push_back(id);
    return ids;
}

// The window system's side: each change is applied when the loop gets to it, then reported.

void HeadlessPlatform::press_close_button(WindowId id)
{
    // Only reported; the window stays until close_window is called.
    queue_event(platform_event::Window { id, CloseButtonPressed {} });
}

void HeadlessPlatform::resize(WindowId id, LogicalSize size)
{
    post([this, id, size] {
        // The window is looked up when the task runs, so one closed in between gets no event.
        auto* record = find_window(id);
        if (!record)
            return;
        record->content_size = size;
        for (auto& [webview_id, webview] : m_webviews) {
            // Only web views created without explicit bounds track the window's size; the others
            // keep their bounds.
            if (webview.window == id && webview.fills_window)
                webview.bounds = { {}, size };
        }
        // The record keeps the logical size; the event carries it converted with the window's
        // scale factor.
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
        // The flag is set and the event is reported even when focus did not change.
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
        // The logical content size is unchanged; the event carries it converted with the new
        // factor.
        report(platform_event::Window { id, ScaleFactorChanged { scale_factor, to_physical(record->content_size, scale_factor) } });
    });
}

void HeadlessPlatform::change_system_theme(Theme theme)
{
    post([this, theme] {
        // Only a change of look is reported, as a window system's settings say it.
        if (std::exchange(m_system_theme, theme) == theme)
            return;
        // The stored theme changes regardless, but windows with a forced theme, or every window
        // while an app theme is set, get no event.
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
        // Drops the event for a closed web view or one with drag and drop disabled.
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
        // The handler is read when the task runs, so one set after the call still receives it.
        if (m_menu_handler)
            m_menu_handler(window, handle);
    });
}

// The page's side.

void HeadlessPlatform::post_ipc_message(WebviewId id, std::string text)
{
    // Runs synchronously, not through the queue; without a web view or an IPC handler the message
    // is lost.
    auto const* record = find_webview(id);
    if (!record || !record->attributes.ipc_handler)
        return;
    // Like a web engine, a text longer than the limit is handed over unread.
    std::optional<std::string> posted;
    // The limit is inclusive: a text exactly max_ipc_message_length long is passed; one byte more
    // gives nullopt with the page's URL.
    if (text.size() <= record->attributes.max_ipc_message_length)
        posted = std::move(text);
    record->attributes.ipc_handler(std::move(posted), record->url);
}

std::shared_ptr<SchemeExchange> HeadlessPlatform::send_scheme_request(
    WebviewId id, const std::string& scheme, SchemeRequest request)
{
    auto exchange = std::make_shared<SchemeExchange>();
    auto const* record = find_webview(id);
    // With no record the iterator is default-constructed, but the check below tests !record first,
    // so it is never compared.
    auto const handler = record ? record->attributes.uri_scheme_handlers.find(scheme) : decltype(record->attributes.uri_scheme_handlers.end()) {};
    if (!record || handler == record->attributes.uri_scheme_handlers.end()) {
        // What a browser does with an unknown scheme: the request fails.
        exchange->finish(std::nullopt);
        return exchange;
    }
    // The handler runs synchronously, but may keep the responder and answer later from another
    // thread, which is why SchemeExchange locks; the capture keeps the exchange alive even if the
    // caller drops its pointer.
    handler->second(std::move(request),
        SchemeResponder([exchange](std::optional<SchemeResponse> response) { exchange->finish(std::move(response)); }));
    return exchange;
}

NavigationDecision HeadlessPlatform::navigate(WebviewId id, const NavigationRequest& request)
{
    auto* record = find_webview(id);
    // An unknown web view refuses every navigation.
    if (!record)
        return NavigationDecision::Refuse;
    auto const& handler = record->attributes.navigation_handler;
    auto decision = handler ? handler(request) : NavigationDecision::Allow;
    // An allowed frame navigation is asked again as a main-frame response, and that answer
    // replaces the first; without a handler no second check happens.
    if (decision == NavigationDecision::Allow && request.kind == NavigationKind::Frame && handler)
        decision = handler(NavigationRequest { request.url, NavigationKind::MainFrameResponse, false, false });
    if (decision == NavigationDecision::OpenExternally)
        m_opened_externally.push_back(request.url);
    // This backend has no second window to open.
    if (decision == NavigationDecision::Allow && request.kind != NavigationKind::NewWindow)
        load_url(id, request.url);
    // An allowed NewWindow request still returns Allow, though nothing is loaded.
    return decision;
}

// Platform: windows.

Result<void> HeadlessPlatform::create_window(WindowId id, const WindowAttributes& attributes)
{
    // A missing parent fails before any record is made.
    if (attributes.parent && !find_window(*attributes.parent))
        return fail(RuntimeError::window_not_found());
    WindowRecord record;
    record.attributes = attributes;
    record.title = attributes.title;
    record.content_size = attributes.inner_size.value_or(default_inner_size);
    record.position = attributes.position.value_or(LogicalPosition {});
    // Windows take the first monitor's scale, or 1.0 when the monitor list is empty.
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
    // A reused id replaces the existing record without any event.
    m_windows.insert_or_assign(id, std::move(record));
    return {};
}

void HeadlessPlatform::close_window(WindowId id)
{
    // An unknown id produces no event.
    if (m_windows.erase(id) == 0)
        return;
    // Web views go immediately, while Destroyed is queued, so it arrives after tasks already
    // posted.
    std::erase_if(m_webviews, [id](const auto& entry) { return entry.second.window == id; });
    queue_event(platform_event::Window { id, Destroyed {} });
}

// Platform: web views.

Result<void> HeadlessPlatform::create_webview(WindowId window_id, WebviewId id, WebviewAttributes attributes)
{
    // A web view needs an existing window; otherwise nothing is recorded.
    auto const* window_record = find_window(window_id);
    if (!window_record)
        return fail(RuntimeError::window_not_found());
    WebviewRecord record;
    record.window = window_id;
    record.url = attributes.url;
    // No explicit bounds means the web view fills the window and follows later resizes.
    record.fills_window = !attributes.bounds;
    record.bounds = attributes.bounds.value_or(LogicalRect { {}, window_record->content_size });
    record.background_color = attributes.background_color;
    // Moved last, after url and bounds have been read from the attributes.
    record.attributes = std::move(attributes);
    m_webviews.insert_or_assign(id, std::move(record));
    return {};
}

// Removes the record without any event; an unknown id is ignored.
void HeadlessPlatform::close_webview(WebviewId id) { m_webviews.erase(id); }

}
