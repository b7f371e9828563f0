/*
 * Tests the native runtime on the headless platform, with each test pumping the event loop by hand
 * so it decides when queued work runs. The fixture builds the runtime from the platform and starts
 * the platform with the runtime's event handler. Each run event is turned into a line of text by
 * describe and then passed to an optional per-test hook. Dispatchers from created windows and
 * webviews answer queries inline on the main thread. From worker threads, a query is queued as a
 * task that finishes only when the loop is pumped. Helpers poll the pending task count or pump
 * until a future resolves, each giving up after five seconds.
 */
#include "runtime/headless/headless_platform.hpp"
#include "runtime/native_runtime.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <future>
#include <memory>
#include <thread>
#include <utility>

namespace corvane::runtime {
namespace {

using namespace std::chrono_literals;

// Merges several lambdas into one visitor, so std::visit calls the operator() that matches each
// variant alternative.
template <typename... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Deduction guide that lets Overloaded { lambdas... } infer its base classes from the arguments.
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Renders a window event as short text; the expected vectors in the tests compare against this
// exact wording, so changing a format string means updating them.
std::string describe(const WindowEvent& event)
{
    return std::visit(Overloaded {
                          [](const Resized& e) { return fmt::format("Resized {}x{}", e.size.width, e.size.height); },
                          [](const Moved& e) { return fmt::format("Moved {},{}", e.position.x, e.position.y); },
                          [](const CloseRequested&) { return std::string("CloseRequested"); },
                          [](const Destroyed&) { return std::string("Destroyed"); },
                          [](const Focused& e) { return fmt::format("Focused {}", e.focused); },
                          [](const ScaleFactorChanged& e) {
                              return fmt::format("ScaleFactorChanged {} {}x{}", e.scale_factor, e.inner_size.width, e.inner_size.height);
                          },
                          [](const DragDrop& e) {
                              // The drag kind is printed as its underlying integer, so Enter shows
                              // as 0 and Leave as 3 in the drag test's expectations.
                              return fmt::format("DragDrop {} [{}] {},{}", static_cast<int>(e.event.kind), fmt::join(e.event.paths, ","),
                                  e.event.position.x, e.event.position.y);
                          },
                          [](const ThemeChanged& e) { return fmt::format("ThemeChanged {}", e.theme == Theme::Dark ? "dark" : "light"); },
                      },
        event);
}

// Renders a run event; window events are prefixed with their label, so a resize of window "main"
// reads "main Resized 1000x500".
std::string describe(const RunEvent& event)
{
    return std::visit(Overloaded {
                          [](const run_event::Exit&) { return std::string("Exit"); },
                          [](const run_event::ExitRequested& e) {
                              // An exit request without a code prints "none", which is what
                              // destroying the last window produces.
                              return "ExitRequested " + (e.code ? std::to_string(*e.code) : std::string("none"));
                          },
                          [](const run_event::WindowEvent& e) { return e.label + " " + describe(e.event); },
                          [](const run_event::WebviewEvent& e) { return e.label + " webview event"; },
                          [](const run_event::Ready&) { return std::string("Ready"); },
                          [](const run_event::Resumed&) { return std::string("Resumed"); },
                          [](const run_event::MainEventsCleared&) { return std::string("MainEventsCleared"); },
                          [](const run_event::Opened& e) { return fmt::format("Opened {}", fmt::join(e.urls, " ")); },
                          [](const run_event::Reopen& e) { return fmt::format("Reopen {}", e.has_visible_windows); },
                          [](const run_event::UserEvent& e) { return "UserEvent " + std::any_cast<std::string>(e.payload); },
                          [](const run_event::MenuEvent& e) { return "MenuEvent " + e.id; },
                          [](const run_event::DownloadEnded& e) {
                              // A download with no failure text is printed as "ok".
                              return fmt::format("DownloadEnded {} {} {}", e.label, e.path, e.failure.value_or("ok"));
                          },
                      },
        event);
}

// A runtime on the headless backend, its loop pumped by the test; every run event is recorded
// as a line of text, and `on_event` lets a test act as the application.
class NativeRuntimeTest : public testing::Test {
protected:
    // Members are built in declaration order, so platform exists before runtime is built from it.
    NativeRuntimeTest()
        : runtime(platform)
    {
        // start delivers Ready before it returns, which is why expected lists that were not
        // cleared begin with "Ready".
        platform.start(runtime.event_handler([this](const RunEvent& event) {
            events.push_back(describe(event));
            // The hook is read on each event, so a test can set, replace or clear it between
            // pumps.
            if (on_event)
                on_event(event);
        }));
    }

    // Creates a window plus a webview with the same label through the runtime handle and returns
    // its detached form.
    DetachedWindow open(const std::string& label, WindowAttributes attributes = {})
    {
        WebviewAttributes webview;
        webview.label = label;
        webview.url = "https://gateway.example/login";
        auto window = runtime.handle().create_window(PendingWindow { label, std::move(attributes), std::move(webview) });
        // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in
        // functions returning void.
        EXPECT_TRUE(window);
        return *window;
    }

    // Pumps the loop until the future is ready; false when the deadline passes first.
    template <typename T>
    bool pump_until_ready(std::future<T>& future)
    {
        // Each round runs every queued task and then waits 1 ms on the future, so a reply posted
        // during the pump is seen in that same round.
        auto const deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            platform.pump_until_idle();
            if (future.wait_for(1ms) == std::future_status::ready)
                return true;
        }
        return false;
    }

    // Spins without pumping until at least count tasks are queued, so a test can confirm that a
    // worker's request is waiting on the loop; returns false after five seconds.
    bool wait_for_tasks(std::size_t count)
    {
        auto const deadline = std::chrono::steady_clock::now() + 5s;
        while (platform.pending_tasks() < count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // Yields instead of pumping, because pumping would run the very task the test wants to
            // see pending.
            std::this_thread::yield();
        }
        return true;
    }

    headless::HeadlessPlatform platform;
    NativeRuntime runtime;
    // Text of every run event, in arrival order.
    std::vector<std::string> events;
    // Optional hook run after each event is recorded, letting a test act as the application, for
    // example by sending true on an exit request's prevent channel.
    std::function<void(const RunEvent&)> on_event;
};

// A main-thread query returns at once and leaves nothing queued; at the default scale, the logical
// 1024x700 comes back as the same physical size.
TEST_F(NativeRuntimeTest, QueryOnTheMainThreadIsAnsweredInline)
{
    auto window = open("main", { .inner_size = LogicalSize { 1024, 700 } });
    // Nothing is pumped: a query from the main thread must not wait for the loop.
    auto size = window.dispatcher.inner_size();
    ASSERT_TRUE(size) << size.error().text();
    EXPECT_EQ(*size, (PhysicalSize { 1024, 700 }));
    // Zero pending tasks shows the answer never went through the loop's queue.
    EXPECT_EQ(platform.pending_tasks(), 0u);
}

// While a window is minimized, the Visible flag reads false, and after it is restored it reads
// true again.
TEST_F(NativeRuntimeTest, AMinimizedWindowIsNotVisible)
{
    auto window = open("main");
    ASSERT_TRUE(window.dispatcher.set_flag(WindowFlag::Minimized, true));
    EXPECT_EQ(window.dispatcher.flag(WindowFlag::Minimized), true);
    EXPECT_EQ(window.dispatcher.flag(WindowFlag::Visible), false);
    ASSERT_TRUE(window.dispatcher.set_flag(WindowFlag::Minimized, false));
    EXPECT_EQ(window.dispatcher.flag(WindowFlag::Visible), true);
}

// A worker's title query blocks until the main thread services it.
TEST_F(NativeRuntimeTest, QueryFromAWorkerWaitsForTheMainThread)
{
    auto window = open("main");
    auto answer = std::async(std::launch::async, [dispatcher = window.dispatcher] { return dispatcher.title(); });
    // Once the request is queued, the 20 ms timeout confirms that no answer is possible without
    // pumping.
    ASSERT_TRUE(wait_for_tasks(1));
    EXPECT_EQ(answer.wait_for(20ms), std::future_status::timeout);
    // The title is changed before pumping, so the reply shows the state when the loop runs the
    // task, not when the worker asked.
    platform.set_title(window.id, "QDX WA Gateway");
    ASSERT_TRUE(pump_until_ready(answer));
    auto title = answer.get();
    ASSERT_TRUE(title) << title.error().text();
    EXPECT_EQ(*title, "QDX WA Gateway");
}

// The exit is queued ahead of the worker's query, so the loop ends before reaching it. The dropped
// query fails to receive, and any call after the loop has stopped fails to send.
TEST_F(NativeRuntimeTest, QueryDroppedByTheEndOfTheLoopFailsToReceive)
{
    auto window = open("main");
    ASSERT_TRUE(runtime.handle().request_exit(0));
    auto answer = std::async(std::launch::async, [dispatcher = window.dispatcher] { return dispatcher.inner_size(); });
    // Two tasks: the exit request and the worker's query behind it.
    ASSERT_TRUE(wait_for_tasks(2));
    ASSERT_TRUE(pump_until_ready(answer));
    EXPECT_EQ(answer.get().error().text(), "runtime error: failed to receive message from webview");
    EXPECT_FALSE(platform.running());
    // After the loop stops, queries and setters from the main thread both fail at the send step
    // instead of blocking.
    EXPECT_EQ(window.dispatcher.inner_size().error().text(), "runtime error: failed to send message to the webview");
    EXPECT_EQ(window.dispatcher.set_title("late").error().text(), "runtime error: failed to send message to the webview");
}

// The destroy task runs ahead of the worker's query, so the window is gone when the query is
// serviced and it fails to receive; another window keeps answering.
TEST_F(NativeRuntimeTest, QueryBetweenCloseAndDestroyedFailsToReceive)
{
    auto first = open("first");
    auto second = open("second");
    // Closing runs on the loop; the Destroyed report is queued behind it.
    ASSERT_TRUE(first.dispatcher.destroy());
    auto answer = std::async(std::launch::async, [dispatcher = first.dispatcher] { return dispatcher.title(); });
    // Two tasks: the destroy and the worker's title query.
    ASSERT_TRUE(wait_for_tasks(2));
    ASSERT_TRUE(pump_until_ready(answer));
    EXPECT_EQ(answer.get().error().text(), "runtime error: failed to receive message from webview");
    EXPECT_TRUE(second.dispatcher.title());
}

// Table of what a window listener sends on the CloseRequested prevent channel: true keeps the
// window, while false or no answer lets it be destroyed.
TEST_F(NativeRuntimeTest, CloseRequestPreventedByAListenerKeepsTheWindow)
{
    struct Case {
        const char* name;
        std::optional<bool> listener_sends;
        bool stays_open;
    };
    const Case cases[] = {
        { "listener sends true", true, true },
        { "listener sends false", false, false },
        { "listener sends nothing", std::nullopt, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // "keep" stays open while "main" closes, so that close does not also raise an exit request
        // inside the checked events.
        auto keep = open("keep");
        auto window = open("main");
        ASSERT_TRUE(window.dispatcher.on_window_event([&](const WindowEvent& event) {
            // Sends only when the case holds a value, so the nullopt case covers a listener that
            // never answers.
            if (auto const* close = std::get_if<CloseRequested>(&event); close && c.listener_sends)
                close->prevent.send(*c.listener_sends);
        }));
        // Pumped first so creation events are flushed before events is cleared.
        platform.pump_until_idle();
        events.clear();

        platform.press_close_button(window.id);
        platform.pump_until_idle();
        EXPECT_EQ(platform.window(window.id) != nullptr, c.stays_open);
        std::vector<std::string> expected { "main CloseRequested" };
        if (!c.stays_open)
            expected.push_back("main Destroyed");
        EXPECT_EQ(events, expected);
        // Both windows are destroyed so the next case starts from none.
        ASSERT_TRUE(keep.dispatcher.destroy());
        if (c.stays_open) {
            ASSERT_TRUE(window.dispatcher.destroy());
        }
        // Destroying the last window raises an exit request, and preventing it keeps the platform
        // running for the next case.
        on_event = [](const RunEvent& event) {
            if (auto const* exit = std::get_if<run_event::ExitRequested>(&event))
                exit->prevent.send(true);
        };
        platform.pump_until_idle();
        ASSERT_TRUE(platform.running());
        // Cleared before the next case so only the window listener decides its close.
        on_event = nullptr;
    }
}

// The run callback can also veto a close by sending true; the window then survives and still
// answers queries.
TEST_F(NativeRuntimeTest, CloseRequestPreventedByTheRunCallbackKeepsTheWindow)
{
    auto window = open("main");
    on_event = [](const RunEvent& event) {
        if (auto const* window_event = std::get_if<run_event::WindowEvent>(&event)) {
            if (auto const* close = std::get_if<CloseRequested>(&window_event->event))
                close->prevent.send(true);
        }
    };
    // close() goes through the CloseRequested path that the callback can veto, unlike destroy().
    ASSERT_TRUE(window.dispatcher.close());
    platform.pump_until_idle();
    EXPECT_NE(platform.window(window.id), nullptr);
    EXPECT_TRUE(window.dispatcher.inner_size());
}

// Destroying the last window raises ExitRequested without a code. Preventing it keeps the loop
// alive with no windows. A later window's close asks again, and unprevented it ends with Exit and
// status 0.
TEST_F(NativeRuntimeTest, LastWindowDestroyedRequestsExitWhichCanBePrevented)
{
    auto window = open("main");
    on_event = [](const RunEvent& event) {
        if (auto const* exit = std::get_if<run_event::ExitRequested>(&event))
            exit->prevent.send(true);
    };
    platform.press_close_button(window.id);
    platform.pump_until_idle();
    // Order: the close request, then Destroyed, then the exit request.
    EXPECT_EQ(events, (std::vector<std::string> { "Ready", "main CloseRequested", "main Destroyed", "ExitRequested none" }));
    EXPECT_TRUE(platform.running());

    // Still running with no window: a new one can be created and closing it asks again.
    on_event = nullptr;
    events.clear();
    auto second = open("second");
    platform.press_close_button(second.id);
    platform.pump_until_idle();
    EXPECT_EQ(events, (std::vector<std::string> { "second CloseRequested", "second Destroyed", "ExitRequested none", "Exit" }));
    EXPECT_FALSE(platform.running());
    EXPECT_EQ(platform.exit_code(), 0);
}

// The code given to request_exit appears on ExitRequested, but the platform's exit code stays 0.
TEST_F(NativeRuntimeTest, RequestedExitReportsItsCodeButEndsWithStatusZero)
{
    open("main");
    ASSERT_TRUE(runtime.handle().request_exit(3));
    platform.pump_until_idle();
    EXPECT_EQ(events, (std::vector<std::string> { "Ready", "ExitRequested 3", "Exit" }));
    EXPECT_EQ(platform.exit_code(), 0);
}

// Neither send_user_event nor request_exit runs inside the call. The exit requested from the user
// event's handler is still handled within the same pump.
TEST_F(NativeRuntimeTest, RequestExitFromTheMainThreadGoesThroughTheLoop)
{
    open("main");
    on_event = [this](const RunEvent& event) {
        if (std::holds_alternative<run_event::UserEvent>(event)) {
            EXPECT_TRUE(runtime.handle().request_exit(1));
        }
    };
    ASSERT_TRUE(runtime.handle().send_user_event(std::string("ping")));
    // Neither the user event nor the exit runs inside the send.
    EXPECT_EQ(events, (std::vector<std::string> { "Ready" }));
    platform.pump_until_idle();
    EXPECT_EQ(events, (std::vector<std::string> { "Ready", "UserEvent ping", "ExitRequested 1", "Exit" }));
}

// run() occupies the calling thread until exit. The worker started on Ready has its size query
// answered by the running loop. It exits with 7 on the expected size and 8 otherwise, yet run
// still returns 0.
TEST_F(NativeRuntimeTest, RunOnTheLoopFromWorkersUntilExit)
{
    // The loop owns the main thread (run(), not pumping); workers query and finally ask to exit.
    headless::HeadlessPlatform own_platform;
    NativeRuntime own_runtime(own_platform);
    // Created directly on the runtime, before run, with no webview.
    auto window = own_runtime.create_window(PendingWindow { "main", { .inner_size = LogicalSize { 640, 480 } }, std::nullopt });
    ASSERT_TRUE(window);
    std::vector<std::string> seen;
    // Declared outside the callback so the thread outlives it; jthread joins when the test's scope
    // ends, after run has returned.
    std::jthread worker;
    int const status = own_runtime.run([&](const RunEvent& event) {
        seen.push_back(describe(event));
        if (std::holds_alternative<run_event::Ready>(event)) {
            // The worker captures copies of the dispatcher and handle, not references to test
            // locals.
            worker = std::jthread([dispatcher = window->dispatcher, handle = own_runtime.handle()] {
                auto const size = dispatcher.inner_size();
                (void)handle.request_exit(size && *size == PhysicalSize { 640, 480 } ? 7 : 8);
            });
        }
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(seen, (std::vector<std::string> { "Ready", "ExitRequested 7", "Exit" }));
}

// Windows, webviews and listener registrations have separate counters from 0. The bare window gets
// window id 2, its child webview also gets webview id 2, and a window without a webview uses no
// webview id.
TEST_F(NativeRuntimeTest, IdsComeFromSeparateCountersStartingAtZero)
{
    auto first = open("a");
    auto second = open("b");
    auto bare = runtime.handle().create_window(PendingWindow { "c", {}, std::nullopt });
    auto child = runtime.handle().create_webview(bare->id, WebviewAttributes { .label = "child" });
    EXPECT_EQ(first.id.value, 0u);
    EXPECT_EQ(second.id.value, 1u);
    EXPECT_EQ(bare->id.value, 2u);
    EXPECT_EQ(first.webview->dispatcher.id().value, 0u);
    EXPECT_EQ(second.webview->dispatcher.id().value, 1u);
    ASSERT_TRUE(child);
    EXPECT_EQ(child->dispatcher.id().value, 2u);
    // Window listener ids count across windows (0 then 1), while webview listener ids start again
    // from 0.
    EXPECT_EQ(*first.dispatcher.on_window_event([](const WindowEvent&) {}), 0u);
    EXPECT_EQ(*second.dispatcher.on_window_event([](const WindowEvent&) {}), 1u);
    EXPECT_EQ(*first.webview->dispatcher.on_webview_event([](const WebviewEvent&) {}), 0u);
}

// At scale 1.5, a webview window's inner size follows its webview's bounds, while a window without
// its own webview reports its content area whatever child webviews it holds.
TEST_F(NativeRuntimeTest, InnerSizeIsTheWebviewFrameOfAWebviewWindowAndTheContentAreaOtherwise)
{
    // Scale set on the first monitor before any window is created there.
    platform.monitors().front().scale_factor = 1.5;
    auto filled = open("filled", { .inner_size = LogicalSize { 333, 201 } });
    auto bare = runtime.handle().create_window(PendingWindow { "multi", { .inner_size = LogicalSize { 333, 201 } }, std::nullopt });
    ASSERT_TRUE(bare);
    auto child = runtime.handle().create_webview(
        bare->id, WebviewAttributes { .label = "child", .bounds = LogicalRect { { 10, 10 }, { 100, 51 } } });
    ASSERT_TRUE(child);

    // 333 × 1.5 = 499.5 and 201 × 1.5 = 301.5: halves round away from zero.
    EXPECT_EQ(*filled.dispatcher.inner_size(), (PhysicalSize { 500, 302 }));
    EXPECT_EQ(*bare->dispatcher.inner_size(), (PhysicalSize { 500, 302 }));
    ASSERT_TRUE(filled.webview->dispatcher.set_bounds(LogicalRect { { 0, 0 }, { 101, 51 } }));
    // After set_bounds to 101x51 logical, 151.5 rounds to 152 and 76.5 to 77, and the window's
    // inner size follows.
    EXPECT_EQ(*filled.dispatcher.inner_size(), (PhysicalSize { 152, 77 }));
    // The child at (10,10) sized 100x51 gives a size of 150 by 76.5, rounded to 77, and a position
    // of 15 on each axis.
    EXPECT_EQ(*child->dispatcher.size(), (PhysicalSize { 150, 77 }));
    EXPECT_EQ(*child->dispatcher.position(), (PhysicalPosition { 15, 15 }));
    // The child webview has no effect on the bare window's inner size.
    EXPECT_EQ(*bare->dispatcher.inner_size(), (PhysicalSize { 500, 302 }));
}

// Each platform window event reaches the run callback and then the window's listener. A repeated
// theme change to the same value is reported once. Resizing scales an auto-resized child webview.
TEST_F(NativeRuntimeTest, WindowEventsReachTheCallbackThenListenersAndResizeMovesAutoResizedWebviews)
{
    auto bare = runtime.handle().create_window(PendingWindow { "main", { .inner_size = LogicalSize { 800, 600 } }, std::nullopt });
    auto child = runtime.handle().create_webview(
        bare->id, WebviewAttributes { .label = "side", .bounds = LogicalRect { { 400, 0 }, { 400, 300 } } });
    ASSERT_TRUE(child && child->dispatcher.set_auto_resize(true));
    std::vector<std::string> heard;
    ASSERT_TRUE(bare->dispatcher.on_window_event([&](const WindowEvent& event) { heard.push_back("listener " + describe(event)); }));
    on_event = [&](const RunEvent& event) { heard.push_back("callback " + describe(event)); };
    platform.pump_until_idle();

    platform.resize(bare->id, { 1000, 500 });
    platform.move(bare->id, { 20, 30 });
    platform.focus(bare->id, false);
    // ScaleFactorChanged reports 2000x1000, double the 1000x500 resize, at the new scale of 2.0.
    platform.change_scale_factor(bare->id, 2.0);
    platform.change_system_theme(Theme::Dark);
    // Same theme again: no second ThemeChanged appears in the expectations.
    platform.change_system_theme(Theme::Dark);
    platform.pump_until_idle();
    EXPECT_EQ(heard,
        (std::vector<std::string> {
            "callback main Resized 1000x500",
            "listener Resized 1000x500",
            "callback main Moved 20,30",
            "listener Moved 20,30",
            "callback main Focused false",
            "listener Focused false",
            "callback main ScaleFactorChanged 2 2000x1000",
            "listener ScaleFactorChanged 2 2000x1000",
            "callback main ThemeChanged dark",
            "listener ThemeChanged dark",
        }));
    // The child's bounds scale with the window: x 400 of 800 becomes 500 of 1000, width 400
    // becomes 500, and height 300 of 600 becomes 250 of 500.
    EXPECT_EQ(*child->dispatcher.bounds(), (LogicalRect { { 500, 0 }, { 500, 250 } }));
}

// Drags over a webview are reported as events of its window, but a webview created with
// drag_drop_enabled false reports none.
TEST_F(NativeRuntimeTest, DragsOverAWebviewAreEventsOfItsWindowOnlyWhenEnabled)
{
    auto window = open("main");
    auto quiet = runtime.handle().create_window(
        PendingWindow { "quiet", {}, WebviewAttributes { .label = "quiet", .drag_drop_enabled = false } });
    ASSERT_TRUE(quiet);
    events.clear();
    platform.drag(window.webview->dispatcher.id(), { DragDropEvent::Kind::Enter, { "/tmp/a.txt", "/tmp/b.png" }, { 12, 34 } });
    platform.drag(window.webview->dispatcher.id(), { DragDropEvent::Kind::Leave, {}, {} });
    platform.drag(quiet->webview->dispatcher.id(), { DragDropEvent::Kind::Drop, { "/tmp/c" }, { 1, 2 } });
    platform.pump_until_idle();
    // Leave carries no paths and a zero position.
    EXPECT_EQ(events, (std::vector<std::string> { "main DragDrop 0 [/tmp/a.txt,/tmp/b.png] 12,34", "main DragDrop 3 [] 0,0" }));
}

// Platform loop events become run events in order. Terminated web content produces no run event
// but reloads the page once.
TEST_F(NativeRuntimeTest, LoopEventsBecomeRunEventsAndACrashedPageIsReloaded)
{
    auto window = open("main");
    platform.open_urls({ "qdx://open/1", "qdx://open/2" });
    platform.reopen();
    platform.terminate_web_content(window.webview->dispatcher.id());
    platform.end_download(window.webview->dispatcher.id(), "/tmp/a.txt", std::nullopt);
    platform.end_download(window.webview->dispatcher.id(), "/tmp/b.txt", "disk full");
    platform.pump_until_idle();
    EXPECT_EQ(events,
        (std::vector<std::string> { "Ready", "Opened qdx://open/1 qdx://open/2", "Reopen true",
            "DownloadEnded main /tmp/a.txt ok", "DownloadEnded main /tmp/b.txt disk full" }));
    // One terminated content process gives exactly one reload.
    EXPECT_EQ(platform.webview(window.webview->dispatcher.id())->reloads, 1);
}

// A later launch (Reopen) or a link opened on the desktop brings the application back: the
// windows it hid, and in front the one the user last worked in, presented with the desktop's
// token. The launch's own links present nothing: its window is just being made.
TEST_F(NativeRuntimeTest, ALaterLaunchOrLinkPresentsTheWindowLastFocused)
{
    auto main = open("main");
    auto other = open("other");
    platform.pump_until_idle();
    // Reads the platform's stored Minimized flag for a window.
    auto const minimized = [&](const DetachedWindow& window) {
        return platform.window(window.id)->flags.at(WindowFlag::Minimized);
    };
    // Lists each presentation the platform made, as the window's label and the token it received,
    // in order.
    auto const presented = [&] {
        std::vector<std::string> seen;
        for (auto const& [id, token] : platform.presented())
            seen.push_back((id == main.id ? "main " : "other ") + token);
        return seen;
    };

    // hide_application minimizes every window.
    ASSERT_TRUE(runtime.handle().hide_application());
    EXPECT_TRUE(minimized(main) && minimized(other));
    events.clear();
    platform.reopen("token-1");
    platform.pump_until_idle();
    // false because no window is visible after hiding.
    EXPECT_EQ(events.front(), "Reopen false");
    // Only one window is presented even though both are restored.
    EXPECT_EQ(presented(), (std::vector<std::string> { "main token-1" }));
    EXPECT_FALSE(minimized(main) || minimized(other));

    // Focus moves to "other", which is then minimized, so later presentations go to it as the last
    // focused window.
    platform.focus(other.id, true);
    platform.set_flag(other.id, WindowFlag::Minimized, true);
    events.clear();
    platform.open_urls({ "qdx://open/1" }, "token-2");
    platform.open_urls({ "qdx://open/2" });
    platform.reopen();
    platform.pump_until_idle();
    // Two more presentations, both of "other"; the first carries token-2 from the link.
    EXPECT_EQ(presented(), (std::vector<std::string> { "main token-1", "other token-2", "other " }));
    // Reopen reports true because "main" is still visible.
    EXPECT_EQ(events, (std::vector<std::string> { "other Focused true", "Opened qdx://open/1", "Opened qdx://open/2", "Reopen true" }));
}

// The claim on the single instance, handed to the platform before its loop runs: the requests
// that came before (this launch's own links) reach the application right after Ready, later
// ones as they come, each as the event the desktop's own request would be.
TEST(SingleInstance, ItsRequestsReachTheApplicationFromTheLoop)
{
    // A claim that holds requests until the platform gives it a handler, then delivers the backlog
    // in order and keeps the handler for later requests.
    struct QueuedInstance final : SingleInstance {
        void deliver_to(RequestHandler to) override
        {
            handler = std::move(to);
            // exchange empties pending before the loop, so the backlog is handed over exactly
            // once.
            for (auto& request : std::exchange(pending, {}))
                handler(std::move(request));
        }
        std::vector<InstanceRequest> pending;
        RequestHandler handler;
    };
    auto instance = std::make_unique<QueuedInstance>();
    // Raw pointer kept so the test can drive the claim after the platform takes ownership.
    auto* const claim = instance.get();
    claim->pending.push_back({ InstanceRequest::Kind::Open, { "qdx://own/1", "qdx://own/2" }, std::nullopt });
    headless::HeadlessPlatform platform;
    NativeRuntime runtime(platform);
    // Set before start, so the platform can pass the claim its handler when it starts.
    platform.set_instance(std::move(instance));
    std::vector<std::string> events;
    platform.start(runtime.event_handler([&](const RunEvent& event) { events.push_back(describe(event)); }));
    // The backlog is delivered through the loop, so before pumping only Ready has arrived.
    EXPECT_EQ(events, std::vector<std::string> { "Ready" }) << "requests arrive from the loop, not from start()";
    platform.pump_until_idle();
    ASSERT_TRUE(claim->handler);
    // No window exists, so the Reopen reports false.
    claim->handler({ InstanceRequest::Kind::Reopen, {}, "token-1" });
    claim->handler({ InstanceRequest::Kind::Open, { "qdx://later" }, "token-2" });
    platform.pump_until_idle();
    EXPECT_EQ(events,
        (std::vector<std::string> { "Ready", "Opened qdx://own/1 qdx://own/2", "Reopen false", "Opened qdx://later" }));
}

// Scripts from the main thread and from a worker reach the webview in call order. The cursor query
// reflects the platform's value and fails when it has none.
TEST_F(NativeRuntimeTest, ScriptsAndCursorQueriesReachThePlatform)
{
    auto window = open("main");
    auto const webview = window.webview->dispatcher;
    ASSERT_TRUE(webview.evaluate_script("window.a = 1"));
    auto from_worker = std::async(std::launch::async, [webview] { return webview.evaluate_script("window.b = 2"); });
    // get() completes before any pump, so a worker's evaluate_script does not wait for the loop to
    // run it.
    ASSERT_TRUE(from_worker.get());
    platform.pump_until_idle();
    // After pumping, both scripts are recorded, the main thread's first.
    EXPECT_EQ(platform.webview(webview.id())->evaluated_scripts, (std::vector<std::string> { "window.a = 1", "window.b = 2" }));

    platform.set_cursor_position(PhysicalPoint { 1.5, 2.5 });
    EXPECT_EQ(*runtime.handle().cursor_position(), (PhysicalPoint { 1.5, 2.5 }));
    platform.set_cursor_position(std::nullopt);
    EXPECT_EQ(runtime.handle().cursor_position().error().text(), "runtime error: failed to get cursor position");
}

}
}
