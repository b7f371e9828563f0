// RuntimeContext: the state shared by the runtime, its handle and every dispatcher, and the
// main thread's side of the message protocol. Any thread may send(); everything else runs on
// the main thread, which is the thread that created the context.
#pragma once

#include "base/result.hpp"
#include "runtime/message.hpp"
#include "runtime/one_shot.hpp"
#include "runtime/platform.hpp"
#include "runtime/run_event.hpp"
#include "runtime/runtime_error.hpp"
#include "runtime/window_store.hpp"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace corvane::runtime {

class RuntimeContext : public std::enable_shared_from_this<RuntimeContext> {
public:
    explicit RuntimeContext(Platform& platform);

    bool is_main_thread() const { return std::this_thread::get_id() == m_main_thread; }
    void assert_main_thread() const;

    WindowId next_window_id() { return { m_next_window_id.fetch_add(1) }; }
    WebviewId next_webview_id() { return { m_next_webview_id.fetch_add(1) }; }
    std::uint32_t next_window_listener_id() { return m_next_window_listener_id.fetch_add(1); }
    std::uint32_t next_webview_listener_id() { return m_next_webview_listener_id.fetch_add(1); }

    // Executes the message at once on the main thread, otherwise queues it on the loop. The
    // kinds that need the loop itself (exit, user events, close, destroy, listener
    // registrations, drags) are always queued. Fails once the loop has ended.
    Result<void> send(Message message);
    // Always through the loop, even from the main thread.
    Result<void> post(Message message);

    // Sends the message made by `make` around a reply sender and waits for the answer. From the
    // main thread the message runs before send() returns, so this never blocks there.
    template <typename T, typename MakeMessage>
    Result<T> query(MakeMessage make)
    {
        auto [sender, receiver] = one_shot<Result<T>>();
        if (auto sent = send(make(std::move(sender))); !sent)
            return fail(sent.error());
        auto answer = receiver.recv();
        if (!answer)
            return fail(RuntimeError::failed_to_receive_message());
        return std::move(*answer);
    }

    // Runs `function(platform)` on the main thread and returns its result; inline when already
    // there, otherwise the caller waits for the main thread.
    template <typename Function>
    auto call_on_main(Function function) -> decltype(function(std::declval<Platform&>()))
    {
        using R = decltype(function(std::declval<Platform&>()));
        using T = typename R::value_type;
        return query<T>([this, function = std::move(function)](OneShotSender<R> reply) mutable {
            return Message(message::Task { [this, function = std::move(function), reply]() mutable {
                reply.send(function(m_platform));
            } });
        });
    }

    // Main thread: the loop's event handler, and the run callback it reports to.
    void set_callback(RunCallback callback);
    void handle_event(const PlatformEvent& event);
    Platform& platform() { return m_platform; }

    // Main thread: create a window (and its web view) now, under ids already taken.
    Result<void> create_window(WindowId id, WebviewId webview_id, PendingWindow pending);
    Result<void> create_webview(WindowId window, WebviewId id, WebviewAttributes attributes);

    // Main thread: brings the application back to the user, as a desktop's launcher does for
    // a running application: the windows the application hid come back, and the one the user
    // last worked in (else the first one made) is presented with the desktop's token.
    void present(const std::string& activation_token);
    // Main thread: hides the application the way Linux desktops can, by minimizing every
    // window: they stay reachable from the dock or taskbar, and present() brings them back.
    void hide_application();
    // Main thread: whether any window is on screen (shown and not minimized).
    bool has_visible_windows() const;

    // Main thread: the physical inner size as pages see it: the web view's frame for a window
    // filled by one web view, the content area otherwise, scaled and rounded.
    Result<PhysicalSize> inner_size(WindowId id, const WindowWrapper& window);

private:
    // Executes a message that needs no loop; the loop-only kinds are a programming error here.
    void execute(Message message);
    // Handles a message that came through the loop.
    void handle_loop_message(Message message);
    void handle_window_event(WindowId id, const NativeWindowEvent& event);
    void deliver(WindowId id, const WindowEvent& event);
    void deliver_drag(WindowId id, const DragDropEvent& event);
    void request_close(WindowId id);
    void close_now(WindowId id);
    void exit_cycle(std::optional<int> code);
    void auto_resize(WindowId id, PhysicalSize size);
    void callback(const RunEvent& event);
    std::shared_ptr<WindowWrapper> find_window(WindowId id) const;

    Platform& m_platform;
    std::thread::id const m_main_thread;
    std::atomic<std::uint32_t> m_next_window_id { 0 };
    std::atomic<std::uint32_t> m_next_webview_id { 0 };
    std::atomic<std::uint32_t> m_next_window_listener_id { 0 };
    std::atomic<std::uint32_t> m_next_webview_listener_id { 0 };
    // Set when the loop has ended: nothing can be sent any more.
    std::atomic<bool> m_closed { false };

    // Main thread only. Records are shared pointers so that a callback that closes or creates a
    // window cannot pull a record from under the code that is delivering its event.
    std::map<WindowId, std::shared_ptr<WindowWrapper>> m_windows;
    RunCallback m_callback;
    // The window that last gained the focus, and the windows hide_application() minimized.
    std::optional<WindowId> m_last_focused;
    std::set<WindowId> m_hidden;
};

}
