// Smoke tests of the GTK backend: they prove the wiring (a window at its size, document-start
// scripts, both page-to-native roads), not the behaviour the headless tests cover.
#include "runtime/gtk/gtk_platform.hpp"
#include "runtime/native_runtime.hpp"
#include "tests/gui/loopback_server.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <strings.h>
#include <thread>

namespace corvane::runtime {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;
using test::Page;

// Runs the GTK loop on this thread until the test calls finish() or the deadline passes.
class GuiTest : public testing::Test {
protected:
    void SetUp() override
    {
        auto created = gtk::GtkPlatform::create();
        ASSERT_TRUE(created) << "no display: run under xvfb-run";
        platform = std::move(*created);
        runtime.emplace(*platform);
    }

    // `on_ready` runs on the main thread once the loop has started.
    void run(std::function<void()> on_ready, std::chrono::seconds deadline = 30s)
    {
        auto handle = runtime->handle();
        std::jthread watchdog([this, handle, deadline](std::stop_token stop) {
            std::unique_lock lock(m_mutex);
            if (!m_finished_cv.wait_for(lock, stop, deadline, [this] { return m_finished; })) {
                if (!stop.stop_requested()) {
                    m_timed_out = true;
                    (void)handle.request_exit(1);
                }
            }
        });
        runtime->run([&](const RunEvent& event) {
            if (std::holds_alternative<run_event::Ready>(event))
                on_ready();
            if (on_event)
                on_event(event);
        });
        watchdog.request_stop();
        EXPECT_FALSE(m_timed_out) << "the test did not finish before its deadline";
    }

    void finish()
    {
        {
            std::lock_guard const lock(m_mutex);
            m_finished = true;
        }
        m_finished_cv.notify_all();
        (void)runtime->handle().request_exit(0);
    }

    std::unique_ptr<gtk::GtkPlatform> platform;
    std::optional<NativeRuntime> runtime;
    std::function<void(const RunEvent&)> on_event;

private:
    std::mutex m_mutex;
    std::condition_variable_any m_finished_cv;
    bool m_finished { false };
    bool m_timed_out { false };
};

TEST_F(GuiTest, WindowOpensAtItsSize)
{
    std::optional<DetachedWindow> window;
    Result<PhysicalSize> inner = fail(Error::runtime("not asked"));
    Result<std::string> title = fail(Error::runtime("not asked"));
    std::jthread worker;
    on_event = [&](const RunEvent& event) {
        auto const* window_event = std::get_if<run_event::WindowEvent>(&event);
        if (!window_event || !std::holds_alternative<Resized>(window_event->event) || worker.joinable())
            return;
        // Ask from a worker, as a command would, once the window has its size on screen.
        worker = std::jthread([&, dispatcher = window->dispatcher] {
            inner = dispatcher.inner_size();
            title = dispatcher.title();
            finish();
        });
    };
    run([&] {
        PendingWindow pending;
        pending.label = "main";
        pending.attributes.title = "QDX WA Gateway";
        pending.attributes.inner_size = LogicalSize { 640, 480 };
        pending.webview = WebviewAttributes { .label = "main", .url = "about:blank" };
        auto created = runtime->handle().create_window(std::move(pending));
        ASSERT_TRUE(created);
        window = *created;
    });
    worker = {};
    ASSERT_TRUE(inner) << inner.error().text();
    EXPECT_EQ(*inner, (PhysicalSize { 640, 480 }));
    ASSERT_TRUE(title);
    EXPECT_EQ(*title, "QDX WA Gateway");
}

TEST_F(GuiTest, DocumentStartScriptRunsInTheTopFrameOnlyAndPostMessageReachesTheHandler)
{
    LoopbackServer server(std::map<std::string, Page> {
        { "/", "<!doctype html><script>window.ipc.postMessage('top:' + window.__marker)</script>"
               "<iframe src=\"/frame\"></iframe>" },
        { "/frame", "<!doctype html><script>window.ipc.postMessage('frame:' + typeof window.__marker)</script>" },
    });
    ASSERT_TRUE(server.ready());
    std::vector<std::pair<std::string, std::string>> messages;
    run([&] {
        WebviewAttributes webview { .label = "main", .url = server.url("/") };
        webview.initialization_scripts.push_back({ "window.__marker = 'set';", true });
        webview.ipc_handler = [&](std::optional<std::string> text, std::string page_url) {
            messages.emplace_back(text.value_or("(not read)"), std::move(page_url));
            if (messages.size() == 2)
                finish();
        };
        PendingWindow pending;
        pending.label = "main";
        pending.webview = std::move(webview);
        ASSERT_TRUE(runtime->handle().create_window(std::move(pending)));
    });
    std::sort(messages.begin(), messages.end());
    EXPECT_EQ(messages,
        (std::vector<std::pair<std::string, std::string>> {
            { "frame:undefined", server.url("/") },
            { "top:set", server.url("/") },
        }));
}

TEST_F(GuiTest, IpcSchemeRequestMakesTheRoundTripWithBodyAndHeaders)
{
    LoopbackServer server(std::map<std::string, Page> {
        { "/", R"(<!doctype html><script>
fetch('ipc://localhost/plugin%3Aecho%7Cping', {
  method: 'POST',
  headers: { 'Content-Type': 'application/json', 'Corvane-Callback': '7' },
  body: JSON.stringify({ hello: 'world' })
}).then(r => r.text().then(t => window.ipc.postMessage(
  'answer:' + r.status + ':' + r.headers.get('Corvane-Response') + ':' + t)))
  .catch(e => window.ipc.postMessage('failed:' + e));
</script>)" },
    });
    ASSERT_TRUE(server.ready());
    std::optional<SchemeRequest> posted;
    std::string answer;
    std::jthread responder_thread;
    run([&] {
        WebviewAttributes webview { .label = "main", .url = server.url("/") };
        webview.uri_scheme_handlers["ipc"] = [&](SchemeRequest request, SchemeResponder responder) {
            HeaderList cors { { "access-control-allow-origin", "*" }, { "access-control-allow-headers", "*" },
                { "access-control-expose-headers", "Corvane-Response" } };
            if (request.method == "OPTIONS") {
                responder.respond({ 200, cors, {} });
                return;
            }
            posted = std::move(request);
            // Answered later from another thread, as an asynchronous command would.
            responder_thread = std::jthread([responder, cors]() mutable {
                cors.emplace_back("Content-Type", "application/json");
                cors.emplace_back("Corvane-Response", "ok");
                std::string const body = R"("pong")";
                responder.respond({ 200, cors, { body.begin(), body.end() } });
            });
        };
        webview.ipc_handler = [&](std::optional<std::string> text, std::string) {
            answer = text.value_or("(not read)");
            finish();
        };
        PendingWindow pending;
        pending.label = "main";
        pending.webview = std::move(webview);
        ASSERT_TRUE(runtime->handle().create_window(std::move(pending)));
    });
    EXPECT_EQ(answer, R"(answer:200:ok:"pong")");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->method, "POST");
    EXPECT_EQ(posted->uri, "ipc://localhost/plugin%3Aecho%7Cping");
    auto const* body = posted->body.read(1024);
    ASSERT_TRUE(body);
    EXPECT_EQ(std::string(body->begin(), body->end()), R"({"hello":"world"})");
    auto const header = [&](std::string_view name) {
        auto const found = std::find_if(posted->headers.begin(), posted->headers.end(),
            [&](const auto& entry) { return strcasecmp(entry.first.c_str(), std::string(name).c_str()) == 0; });
        return found == posted->headers.end() ? std::string("(missing)") : found->second;
    };
    EXPECT_EQ(header("Content-Type"), "application/json");
    EXPECT_EQ(header("Corvane-Callback"), "7");
    EXPECT_EQ(header("Origin"), server.url(""));
}

}
}
