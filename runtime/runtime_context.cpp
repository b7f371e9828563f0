// The main thread's side of the message protocol: executing messages, translating the
// backend's events into window and run events, closing windows and ending the loop.
#include "runtime/runtime_context.hpp"

#include "base/log.hpp"
#include "base/panic.hpp"
#include "runtime/window_placement.hpp"

#include <cassert>
#include <utility>

namespace corvane::runtime {

namespace {

    // Merges several lambdas into one visitor for std::visit; the deduction guide below lets it be
    // built straight from a braced list of lambdas.
    template <typename... Ts>
    struct Overloaded : Ts... {
        using Ts::operator()...;
    };
    template <typename... Ts>
    Overloaded(Ts...) -> Overloaded<Ts...>;

    // Kinds that need the loop's own handling even when sent from the main thread: they call
    // the run callback or listeners, which must not run inside whatever the sender is doing.
    bool needs_loop(const Message& message)
    {
        // These three always reach the run callback, so they always go through the loop.
        if (std::holds_alternative<message::RequestExit>(message) || std::holds_alternative<message::UserEvent>(message)
            || std::holds_alternative<message::MenuActivated>(message))
            return true;
        // Listener additions, Close and Destroy go through the loop; Close and Destroy are handled
        // only by handle_loop_message, and executing them panics.
        if (auto const* window = std::get_if<message::Window>(&message))
            return !std::holds_alternative<message::WindowOperation>(window->message);
        // Listener additions, synthesized window events and emitted events go through the loop;
        // the last two call the run callback.
        if (auto const* webview = std::get_if<message::Webview>(&message))
            return !std::holds_alternative<message::WebviewOperation>(webview->message);
        // Tasks, creations and event-loop-target closures may run in place when sent from the main
        // thread.
        return false;
    }

}

RuntimeContext::RuntimeContext(Platform& platform)
    : m_platform(platform)
    , m_main_thread(std::this_thread::get_id())
{
}

// Checked only in builds where assert is active.
void RuntimeContext::assert_main_thread() const { assert(is_main_thread() && "main-thread only"); }

// For example, a WindowOperation sent from the main thread runs before this returns, while the
// same operation sent from a worker, or a Close sent from anywhere, is posted.
Result<void> RuntimeContext::send(Message message)
{
    if (!needs_loop(message) && is_main_thread()) {
        // Once closed, even the in-place path refuses, so nothing runs after the loop ended or an
        // exit went through.
        if (m_closed)
            return fail(RuntimeError::failed_to_send_message());
        execute(std::move(message));
        return {};
    }
    return post(std::move(message));
}

Result<void> RuntimeContext::post(Message message)
{
    if (m_closed)
        return fail(RuntimeError::failed_to_send_message());
    // The task holds a shared pointer to this context, so the context must be owned by a
    // shared_ptr and stays alive until the platform runs or drops the task. A task dropped after
    // the loop ended destroys its message unrun, closing any reply channel inside it.
    m_platform.post([self = shared_from_this(), message = std::move(message)]() mutable {
        self->handle_loop_message(std::move(message));
    });
    return {};
}

void RuntimeContext::set_callback(RunCallback callback)
{
    assert_main_thread();
    m_callback = std::move(callback);
}

void RuntimeContext::callback(const RunEvent& event)
{
    // Events before set_callback, or after LoopDestroyed clears it, are dropped silently.
    if (m_callback)
        m_callback(event);
}

std::shared_ptr<WindowWrapper> RuntimeContext::find_window(WindowId id) const
{
    auto const found = m_windows.find(id);
    // Returns a shared pointer, so the caller's wrapper survives an erase from the store while it
    // is in use.
    return found == m_windows.end() ? nullptr : found->second;
}

void RuntimeContext::execute(Message message)
{
    assert_main_thread();
    std::visit(Overloaded {
                   [](message::Task& task) { task.run(); },
                   [](message::RequestExit&) { panic("cannot handle RequestExit on the main thread"); },
                   [&](message::Window& window) {
                       // A window that is gone or closed drops the message, and with it any
                       // reply sender: the waiting query fails instead of hanging.
                       auto const wrapper = find_window(window.id);
                       // A window that close_now has closed keeps its record until Destroyed
                       // arrives, but every message for it is dropped from that point on.
                       if (!wrapper || !wrapper->has_native)
                           return;
                       std::visit(Overloaded {
                                      [&](message::WindowOperation& operation) { operation.run(m_platform, window.id, *wrapper); },
                                      [&](message::AddWindowListener& add) {
                                          std::lock_guard const lock(wrapper->listeners->mutex);
                                          // Under the listeners' mutex; adding a listener with an
                                          // id already present replaces the earlier listener.
                                          wrapper->listeners->listeners.insert_or_assign(add.id, std::move(add.listener));
                                      },
                                      [](message::Close&) { panic("cannot handle `WindowMessage::Close` on the main thread"); },
                                      [](message::Destroy&) { panic("cannot handle `WindowMessage::Destroy` on the main thread"); },
                                  },
                           window.message);
                   },
                   [&](message::Webview& webview) {
                       auto const wrapper = find_window(webview.window);
                       if (!wrapper)
                           return;
                       // Linear search of the window's web views by id; a web view that is gone
                       // drops the message.
                       auto const found = std::find_if(wrapper->webviews.begin(), wrapper->webviews.end(),
                           [&](const WebviewWrapper& candidate) { return candidate.id == webview.webview; });
                       if (found == wrapper->webviews.end())
                           return;
                       std::visit(Overloaded {
                                      [&](message::WebviewOperation& operation) {
                                          operation.run(m_platform, webview.window, *wrapper, *found);
                                      },
                                      [&](message::AddWebviewListener& add) {
                                          std::lock_guard const lock(found->listeners->mutex);
                                          found->listeners->listeners.insert_or_assign(add.id, std::move(add.listener));
                                      },
                                      [&](message::SynthesizedWindowEvent& synthesized) {
                                          // The event goes to the web view's window as a DragDrop,
                                          // through the run callback and then the window's
                                          // listeners.
                                          deliver(webview.window, DragDrop { synthesized.event });
                                      },
                                      [&](message::EmitWebviewEvent& emit) {
                                          // The listener set is held by its shared pointer before
                                          // the callback runs, because the callback may change the
                                          // window's web view list and leave `found` dangling.
                                          auto const listeners = found->listeners;
                                          // The run callback sees the event before the web view's
                                          // own listeners.
                                          callback(run_event::WebviewEvent { found->label, emit.event });
                                          listeners->emit(emit.event);
                                      },
                                  },
                           webview.message);
                   },
                   [&](message::EventLoopWindowTarget& target) { target.run(m_platform); },
                   [&](message::CreateWindow& create) {
                       // Only queued creations land here, and their sender is not waiting, so a
                       // failure can only be logged.
                       if (auto created = create_window(create.id, create.webview_id, std::move(create.pending)); !created)
                           log::error(created.error().text());
                   },
                   [&](message::CreateWebview& create) {
                       if (auto created = create_webview(create.window, create.id, std::move(create.attributes)); !created)
                           log::error(created.error().text());
                   },
                   [&](message::UserEvent& user) { callback(run_event::UserEvent { std::move(user.payload) }); },
                   [&](message::MenuActivated& menu) { callback(run_event::MenuEvent { std::move(menu.id) }); },
               },
        message);
}

void RuntimeContext::handle_loop_message(Message message)
{
    assert_main_thread();
    // A message that was queued before the loop ended is dropped with its reply sender.
    if (m_closed)
        return;
    // Exit, Close and Destroy are handled only here, never by execute.
    if (auto* exit = std::get_if<message::RequestExit>(&message)) {
        exit_cycle(exit->code);
        return;
    }
    if (auto* window = std::get_if<message::Window>(&message)) {
        // Close asks the listeners and the callback first, and they may keep the window.
        if (std::holds_alternative<message::Close>(window->message)) {
            request_close(window->id);
            return;
        }
        // Destroy closes without asking anyone.
        if (std::holds_alternative<message::Destroy>(window->message)) {
            close_now(window->id);
            return;
        }
    }
    execute(std::move(message));
}

void RuntimeContext::handle_event(const PlatformEvent& event)
{
    assert_main_thread();
    std::visit(Overloaded {
                   [&](const platform_event::Started&) { callback(run_event::Ready {}); },
                   [&](const platform_event::LoopDestroyed&) {
                       // Closing comes before the Exit callback, so anything sent from inside that
                       // callback is refused.
                       m_closed = true;
                       callback(run_event::Exit {});
                       // The callback and the records may hold handles to this context; letting
                       // them go here breaks the cycle.
                       m_callback = nullptr;
                       // Dropping the records releases the listener sets and dispatchers they
                       // hold.
                       m_windows.clear();
                   },
                   [&](const platform_event::Window& window) { handle_window_event(window.window, window.event); },
                   [&](const platform_event::WebviewDragDrop& drag) {
                       // Finds the window that holds the web view and delivers the drop as that
                       // window's event; an unknown web view id drops the event.
                       for (auto const& [id, window] : m_windows) {
                           for (auto const& webview : window->webviews) {
                               if (webview.id == drag.webview) {
                                   deliver(id, DragDrop { drag.event });
                                   return;
                               }
                           }
                       }
                   },
                   [&](const platform_event::WebContentProcessTerminated& terminated) {
                       log::debug("web content process terminated");
                       // Crashed page content is reloaded in place; the application gets no event
                       // for it.
                       m_platform.webviews().reload(terminated.webview);
                       log::debug("webview reloaded");
                   },
                   [&](const platform_event::Opened& opened) {
                       // A link opened from outside brings the window forward, then reaches
                       // the application, so the page it goes to is in front of the user.
                       if (opened.activation_token)
                           present(*opened.activation_token);
                       callback(run_event::Opened { opened.urls });
                   },
                   [&](const platform_event::Reopen& reopen) {
                       // Visibility is checked before present() un-minimizes anything, so the
                       // callback learns whether a window was visible when the user asked.
                       callback(run_event::Reopen { has_visible_windows() });
                       present(reopen.activation_token);
                   },
                   [&](const platform_event::DownloadEnded& ended) {
                       // Stays empty when the web view is gone; if several web views matched, the
                       // last one found would win.
                       std::string label;
                       for (auto const& [id, window] : m_windows) {
                           for (auto const& webview : window->webviews) {
                               if (webview.id == ended.webview)
                                   label = webview.label;
                           }
                       }
                       callback(run_event::DownloadEnded { std::move(label), ended.path, ended.failure });
                   },
               },
        event);
}

void RuntimeContext::handle_window_event(WindowId id, const NativeWindowEvent& native)
{
    auto const window = find_window(id);
    if (!window)
        return;

    std::optional<WindowEvent> event;
    std::visit(Overloaded {
                   [&](const Resized&) {
                       // A window already closed by close_now produces no Resized event.
                       if (!window->has_native)
                           return;
                       // The reported size is replaced with a measured inner size: the single
                       // filling web view's bounds, or else the window's content size. If
                       // measuring fails, no Resized event is delivered.
                       if (auto size = inner_size(id, *window))
                           event = Resized { *size };
                   },
                   [&](const CloseButtonPressed&) {},
                   [&](const auto& same) { event = same; },
               },
        native);
    // Delivered before the bookkeeping below, so Destroyed listeners can still find the window's
    // record.
    if (event)
        deliver(id, *event);

    if (auto const* focused = std::get_if<Focused>(&native); focused && focused->focused)
        m_last_focused = id;
    if (auto const* resized = std::get_if<Resized>(&native)) {
        // Child web views are resized from the size the backend reported, not from the measured
        // one.
        auto_resize(id, resized->size);
    } else if (std::holds_alternative<CloseButtonPressed>(native)) {
        request_close(id);
    } else if (std::holds_alternative<Destroyed>(native)) {
        // Once the last record is gone, an exit cycle with no code starts; if the callback
        // prevents it, the loop keeps running with no windows.
        m_windows.erase(id);
        m_hidden.erase(id);
        if (m_last_focused == id)
            m_last_focused.reset();
        if (m_windows.empty())
            exit_cycle(std::nullopt);
    }
}

void RuntimeContext::present(const std::string& activation_token)
{
    assert_main_thread();
    // With no windows there is nothing to bring forward, and hidden ids stay recorded.
    if (m_windows.empty())
        return;
    // Falls back to the first entry of the store when no focused window is recorded or it is gone.
    WindowId target = m_windows.begin()->first;
    if (m_last_focused && m_windows.contains(*m_last_focused))
        target = *m_last_focused;
    // The target comes last, so that it ends up in front with the focus; a token is good for
    // one activation, so only the target gets it.
    for (auto const id : std::exchange(m_hidden, {})) {
        // Un-minimizes the other windows that hide_application minimized; exchanging the set
        // empties it, and windows destroyed since then are skipped.
        if (id != target && m_windows.contains(id))
            m_platform.windows().set_flag(id, WindowFlag::Minimized, false);
    }
    // The target gets the activation token and comes last, so it ends up in front with the focus.
    m_platform.windows().present_window(target, activation_token);
}

void RuntimeContext::hide_application()
{
    assert_main_thread();
    for (auto const& [id, window] : m_windows) {
        // Windows already closing are neither minimized nor recorded as hidden.
        if (!window->has_native)
            continue;
        m_platform.windows().set_flag(id, WindowFlag::Minimized, true);
        m_hidden.insert(id);
    }
}

bool RuntimeContext::has_visible_windows() const
{
    assert_main_thread();
    for (auto const& [id, window] : m_windows) {
        auto const visible = m_platform.windows().flag(id, WindowFlag::Visible);
        auto const minimized = m_platform.windows().flag(id, WindowFlag::Minimized);
        // A window counts only when both flags can be read, it is visible and it is not minimized;
        // a flag that cannot be read counts as not visible.
        if (visible && *visible && minimized && !*minimized)
            return true;
    }
    return false;
}

void RuntimeContext::deliver(WindowId id, const WindowEvent& event)
{
    auto const window = find_window(id);
    if (!window)
        return;
    // The run callback comes before the window's listeners.
    callback(run_event::WindowEvent { window->label, event });
    window->listeners->emit(event);
}

void RuntimeContext::request_close(WindowId id)
{
    auto const window = find_window(id);
    if (!window)
        return;
    // Every listener and the callback get a copy of the same sender, and any one of them can keep
    // the window open.
    auto [prevent, receiver] = one_shot<bool>();
    window->listeners->emit(CloseRequested { prevent });
    callback(run_event::WindowEvent { window->label, CloseRequested { prevent } });
    // Only a value sent during the emits above counts, since try_recv does not wait. The first
    // value wins: if a listener sends false, a later true from the callback is refused, and the
    // window closes.
    if (receiver.try_recv().value_or(false))
        return;
    close_now(id);
}

void RuntimeContext::close_now(WindowId id)
{
    auto const window = find_window(id);
    if (!window || !window->has_native)
        return;
    // The record stays until the backend reports the window destroyed.
    window->has_native = false;
    m_platform.close_window(id);
}

void RuntimeContext::exit_cycle(std::optional<int> code)
{
    auto [prevent, receiver] = one_shot<bool>();
    callback(run_event::ExitRequested { code, prevent });
    // Unlike a close request, any value prevents the exit; send(false) still keeps the loop
    // running.
    if (receiver.try_recv())
        return;
    // Closed before the platform exits, so every later send is refused and messages still queued
    // are dropped.
    m_closed = true;
    // The code is only reported; an exit nobody prevents always ends with status 0.
    m_platform.exit(0);
}

Result<PhysicalSize> RuntimeContext::inner_size(WindowId id, const WindowWrapper& window)
{
    auto const scale = m_platform.windows().scale_factor(id);
    if (!scale)
        return fail(scale.error());
    LogicalSize size;
    // has_children is false only for a window created together with its single web view that has
    // had none added since, because create_webview sets it to true.
    if (!window.has_children && !window.webviews.empty()) {
        auto const bounds = m_platform.webviews().webview_bounds(window.webviews.front().id);
        if (!bounds)
            return fail(bounds.error());
        size = bounds->size;
    } else {
        auto const content = m_platform.windows().content_size(id);
        if (!content)
            return fail(content.error());
        size = *content;
    }
    // Converted with the window's scale factor into physical pixels.
    return to_physical(size, *scale);
}

void RuntimeContext::auto_resize(WindowId id, PhysicalSize size)
{
    auto const window = find_window(id);
    if (!window || !window->has_native)
        return;
    auto const scale = m_platform.windows().scale_factor(id);
    if (!scale)
        return;
    // Example: a logical window of 1000x800 with a web view's fraction {x 0.5, y 0, width 0.5,
    // height 1} gives a rect at (500, 0) with size 500x800.
    LogicalSize const logical = to_logical(size, *scale);
    for (auto const& webview : window->webviews) {
        // Web views without fractional bounds are left where they are.
        if (!webview.bounds)
            continue;
        auto const& fraction = *webview.bounds;
        LogicalRect const rect {
            { logical.width * fraction.x, logical.height * fraction.y },
            { logical.width * fraction.width, logical.height * fraction.height },
        };
        if (auto set = m_platform.webviews().set_webview_bounds(webview.id, rect); !set)
            log::error("failed to autoresize webview: " + set.error().text());
    }
}

Result<void> RuntimeContext::create_window(WindowId id, WebviewId webview_id, PendingWindow pending)
{
    assert_main_thread();
    auto& attributes = pending.attributes;
    // Placement runs only when centering or overflow prevention is asked for. The monitor under
    // the requested position is used, else the primary one; with neither, the attributes stay as
    // they are.
    if (attributes.center || attributes.prevent_overflow) {
        std::optional<Monitor> monitor;
        if (attributes.position)
            monitor = m_platform.windows().monitor_from_point({ attributes.position->x, attributes.position->y });
        if (!monitor)
            monitor = m_platform.windows().primary_monitor();
        if (monitor)
            place_window(attributes, *monitor);
    }
    // The native window is built before any record exists, so a failure here leaves nothing
    // behind.
    if (auto created = m_platform.create_window(id, attributes); !created)
        return fail(created.error());

    auto wrapper = std::make_shared<WindowWrapper>();
    wrapper->label = std::move(pending.label);
    m_windows.insert_or_assign(id, std::move(wrapper));

    if (pending.webview) {
        // If the web view fails, the window stays built and recorded, but the error still goes
        // back to the caller.
        if (auto created = create_webview(id, webview_id, std::move(*pending.webview)); !created)
            return created;
        // The one web view fills the window: its frame is the window's inner size.
        find_window(id)->has_children = false;
    }
    return {};
}

Result<void> RuntimeContext::create_webview(WindowId window_id, WebviewId id, WebviewAttributes attributes)
{
    assert_main_thread();
    auto const window = find_window(window_id);
    // A window already closing accepts no new web views.
    if (!window || !window->has_native)
        return fail(RuntimeError::window_not_found());
    std::string label = attributes.label;
    // The label is copied first because the attributes are moved into the platform.
    if (auto created = m_platform.create_webview(window_id, id, std::move(attributes)); !created)
        return fail(RuntimeError::create_webview(created.error().text()));
    WebviewWrapper webview;
    webview.label = std::move(label);
    webview.id = id;
    // The record carries no fractional bounds, so auto_resize leaves this web view alone.
    window->webviews.push_back(std::move(webview));
    // A web view added to an existing window is a child at its own bounds.
    window->has_children = true;
    return {};
}

}
