// Tests of the GTK backend: the wiring (a window at its size, document-start scripts, both
// page-to-native roads), not the behaviour the headless tests cover, and what only the backend
// decides: what the window system's states and settings mean, and the page that stands in for an
// unreachable one.
#include "loopback/loopback_server.hpp"
#include "runtime/gtk/gtk_platform.hpp"
#include "runtime/native_runtime.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <strings.h>
#include <thread>

// Xlib defines macros such as None and Bool that clash with GoogleTest's names: it comes last.
// clang-format off
#include <X11/Xlib.h>
// clang-format on

namespace corvane::runtime {
namespace {

using namespace std::chrono_literals;
using LoopbackServer = qdx::loopback::Server;
using Page = qdx::loopback::Response;

// Runs the GTK loop on this thread until the test calls finish() or the deadline passes.
class GuiTest : public testing::Test {
protected:
    // Without a display the platform cannot be created and the test stops here; the runtime wraps
    // the platform, which is declared first and so outlives it.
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
        // The handle is copied into the watchdog because the watchdog runs off the main thread
        // while `run` blocks this one.
        auto handle = runtime->handle();
        std::jthread watchdog([this, handle, deadline](std::stop_token stop) {
            std::unique_lock lock(m_mutex);
            // The wait ends when finish() sets the flag, on the deadline, or when a stop is
            // requested. Only a deadline with no stop counts as a timeout and forces the loop to
            // exit with code 1; a stop means the loop already returned.
            if (!m_finished_cv.wait_for(lock, stop, deadline, [this] { return m_finished; })) {
                if (!stop.stop_requested()) {
                    m_timed_out = true;
                    (void)handle.request_exit(1);
                }
            }
        });
        // Blocks until the loop exits. Ready first triggers `on_ready`; every event, Ready
        // included, then goes to `on_event` if a test set one.
        runtime->run([&](const RunEvent& event) {
            if (std::holds_alternative<run_event::Ready>(event))
                on_ready();
            if (on_event)
                on_event(event);
        });
        // Wakes the watchdog so it ends without flagging a timeout; the jthread joins when it
        // leaves scope.
        watchdog.request_stop();
        EXPECT_FALSE(m_timed_out) << "the test did not finish before its deadline";
    }

    // Called from workers and from handlers alike: the flag is set under the mutex before the
    // watchdog is notified, then the loop is asked to exit with code 0.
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
    // Set by a test before run() to see every event the loop reports.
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
    // Preset to failures so that, if the worker never runs, the assertions report "not asked"
    // instead of a stale value.
    Result<PhysicalSize> inner = fail(Error::runtime("not asked"));
    Result<std::string> title = fail(Error::runtime("not asked"));
    std::jthread worker;
    on_event = [&](const RunEvent& event) {
        auto const* window_event = std::get_if<run_event::WindowEvent>(&event);
        // Only the first Resized starts a worker; `window` was set in on_ready, which runs before
        // any of its events arrive.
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
    // Move-assigning an empty jthread joins the worker before its results are read.
    worker = {};
    ASSERT_TRUE(inner) << inner.error().text();
    // 640 by 480 logical comes back as 640 by 480 physical, so this setup runs at scale 1.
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
        // The script is marked to run in the top frame only: the page sees the marker set, the
        // iframe sees it undefined.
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
    // The two messages can arrive in either order, so they are sorted before comparing; both
    // report the top page's URL, the iframe's message included.
    std::sort(messages.begin(), messages.end());
    EXPECT_EQ(messages,
        (std::vector<std::pair<std::string, std::string>> {
            { "frame:undefined", server.url("/") },
            { "top:set", server.url("/") },
        }));
}

// Scripts evaluated in a burst leave in batches (one evaluation carries what waited, up to a
// bound; the padding makes several): every one runs, in order, and one that throws stops none
// of the others.
TEST_F(GuiTest, ABurstOfScriptsRunsWholeAndInOrderThoughOneThrows)
{
    LoopbackServer server(std::map<std::string, Page> {
        { "/", "<!doctype html><script>window.seen = []; window.ipc.postMessage('ready')</script>" },
    });
    ASSERT_TRUE(server.ready());
    // 300 scripts, each padded with a 1024-character line comment, so the burst spans several
    // batches.
    constexpr int count = 300;
    std::optional<DetachedWindow> window;
    std::string seen;
    run([&] {
        WebviewAttributes webview { .label = "main", .url = server.url("/") };
        webview.ipc_handler = [&](std::optional<std::string> text, std::string) {
            // Any message other than "ready" is the last script's report of the array.
            if (text != "ready") {
                seen = text.value_or("(not read)");
                finish();
                return;
            }
            for (int index = 0; index < count; ++index) {
                std::string script = "window.seen.push(" + std::to_string(index) + ")";
                // Scripts 7, 107 and 207 throw after their push; each must still have pushed, and
                // the scripts after it must still run.
                if (index % 100 == 7)
                    script += "; throw new Error('thrown by script " + std::to_string(index) + "')";
                script += " // " + std::string(1024, '-');
                (void)window->webview->dispatcher.evaluate_script(std::move(script));
            }
            (void)window->webview->dispatcher.evaluate_script("window.ipc.postMessage(JSON.stringify(window.seen))");
        };
        PendingWindow pending;
        pending.label = "main";
        pending.webview = std::move(webview);
        auto created = runtime->handle().create_window(std::move(pending));
        ASSERT_TRUE(created && created->webview);
        window = std::move(*created);
    });
    nlohmann::json expected = nlohmann::json::array();
    for (int index = 0; index < count; ++index)
        expected.push_back(index);
    // JSON.stringify and dump write an integer array the same way, with no spaces, so the texts
    // compare equal when all 300 indices are there in order.
    EXPECT_EQ(seen, expected.dump());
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
        // The page's fetch is cross-origin with a custom header, so the engine sends an OPTIONS
        // preflight first; it is answered at once with CORS headers that also expose
        // Corvane-Response to the page.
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
    // Reads up to 1024 bytes of the request body; a null result fails the test.
    auto const* body = posted->body.read(1024);
    ASSERT_TRUE(body);
    EXPECT_EQ(std::string(body->begin(), body->end()), R"({"hello":"world"})");
    // Header names are compared without regard to case, since the engine may change their case; an
    // absent header reads "(missing)".
    auto const header = [&](std::string_view name) {
        auto const found = std::find_if(posted->headers.begin(), posted->headers.end(),
            [&](const auto& entry) { return strcasecmp(entry.first.c_str(), std::string(name).c_str()) == 0; });
        return found == posted->headers.end() ? std::string("(missing)") : found->second;
    };
    EXPECT_EQ(header("Content-Type"), "application/json");
    EXPECT_EQ(header("Corvane-Callback"), "7");
    // The Origin the engine sent is the page server's origin, server.url("").
    EXPECT_EQ(header("Origin"), server.url(""));
}

// A document's main facts, posted once its DOM is there: which page is on show.
constexpr char const* describe_page_script = R"js(
document.addEventListener('DOMContentLoaded', () => {
  const text = id => { const element = document.getElementById(id); return element ? element.textContent : null; };
  const retry = document.getElementById('retry');
  window.ipc.postMessage(JSON.stringify({ title: document.title, heading: text('heading') || (document.querySelector('h1') || {}).textContent || null,
    failure: text('failure'), retry: retry ? retry.getAttribute('href') : null, scripts: document.scripts.length }));
});
)js";

// A loopback port nothing listens on (for as long as nobody else takes it): one a server had.
std::uint16_t closed_loopback_port()
{
    // The probe server is destroyed on return, which frees the port it held.
    LoopbackServer const probe(std::map<std::string, Page> {});
    return probe.port();
}

TEST_F(GuiTest, UnreachablePageStandsInUntilTheRealPageLoadsByItself)
{
    std::uint16_t const port = closed_loopback_port();
    ASSERT_NE(port, 0);
    std::string const origin = "http://127.0.0.1:" + std::to_string(port);
    // As the engine writes it back: already in its serialized form.
    std::string const start = origin + "/start?who=%3Cb%3E";
    std::unique_ptr<LoopbackServer> server;
    std::vector<nlohmann::json> pages;
    std::vector<std::string> page_urls;
    run(
        [&] {
            WebviewAttributes webview { .label = "main", .url = start };
            webview.initialization_scripts.push_back({ describe_page_script, true });
            webview.unreachable_page = { "QDX Desktop", [&](const std::string& url) { return url.starts_with(origin + "/"); } };
            webview.ipc_handler = [&](std::optional<std::string> text, std::string page_url) {
                // Parsing without exceptions, so a message that is not JSON does not throw here.
                pages.push_back(nlohmann::json::parse(text.value_or("null"), nullptr, false));
                page_urls.push_back(std::move(page_url));
                // The real server is started only once, on the first showing of our page, on the
                // same port the start address names.
                if (pages.back().value("title", "") == "QDX Desktop" && !server) {
                    // The gateway comes up while our page is on show; nobody touches the window.
                    server = std::make_unique<LoopbackServer>(
                        std::map<std::string, Page> { { "/start", "<!doctype html><title>real</title><h1>signed out</h1>" } },
                        qdx::loopback::Options { .port = port });
                    EXPECT_TRUE(server->ready());
                }
                // The real page arriving without the test reloading it ends the test.
                if (pages.back().value("title", "") == "real")
                    finish();
            };
            PendingWindow pending;
            pending.label = "main";
            pending.webview = std::move(webview);
            ASSERT_TRUE(runtime->handle().create_window(std::move(pending)));
        },
        60s);
    // Exactly two pages: ours, then the real one.
    ASSERT_EQ(pages.size(), 2u) << nlohmann::json(pages).dump();
    auto const& ours = pages[0];
    EXPECT_EQ(ours["title"], "QDX Desktop");
    EXPECT_EQ(ours["heading"], "QDX Desktop");
    std::string const failure = ours.value("failure", "");
    EXPECT_TRUE(failure.starts_with("The page at " + start + " could not be reached: ")) << failure;
    EXPECT_EQ(ours["retry"], start);
    // Our page carries no script elements, so it has nothing of its own to run.
    EXPECT_EQ(ours["scripts"], 0);
    // Shown as the failed address, so that a reload goes there.
    EXPECT_EQ(page_urls[0], start);
    EXPECT_EQ(pages[1]["heading"], "signed out");
    // The real page is also reported at the start address.
    EXPECT_EQ(page_urls[1], start);
}

TEST_F(GuiTest, OnlyAnUnreachablePageTheWebViewCoversGetsOurs)
{
    // A main-frame response the navigation policy refuses fails the load too, and an address the
    // web view does not cover keeps the engine's own error page: neither brings ours.
    LoopbackServer server(std::map<std::string, Page> {
        { "/", "<!doctype html><title>first</title><script>"
               "setTimeout(() => { location.href = '/refused' }, 0);"
               "setTimeout(() => { window.ipc.postMessage('{\"title\":\"still here\"}') }, 1500);</script>" },
        { "/refused", "<!doctype html><title>refused</title>" },
    });
    ASSERT_TRUE(server.ready());
    std::uint16_t const port = closed_loopback_port();
    ASSERT_NE(port, 0);
    std::string const elsewhere = "http://127.0.0.1:" + std::to_string(port) + "/";
    std::optional<WebviewId> webview_id;
    std::vector<std::string> titles;
    std::vector<std::pair<PageLoadEvent, std::string>> loads;
    std::jthread later;
    run([&] {
        WebviewAttributes webview { .label = "main", .url = server.url("/") };
        webview.initialization_scripts.push_back({ describe_page_script, true });
        webview.unreachable_page = { "QDX Desktop", [&](const std::string& url) { return url.starts_with(server.url("/")); } };
        webview.navigation_handler = [&](const NavigationRequest& request) {
            // Refusing the main-frame response of /refused makes that load fail, inside the
            // covered origin.
            bool const refused = request.kind == NavigationKind::MainFrameResponse && request.url.ends_with("/refused");
            return refused ? NavigationDecision::Refuse : NavigationDecision::Allow;
        };
        webview.page_load_handler = [&](PageLoadEvent event, const std::string& url) {
            loads.emplace_back(event, url);
            // The engine's error page for the uncovered address has loaded: give ours its chance.
            if (event == PageLoadEvent::Finished && url == elsewhere && !later.joinable())
                later = std::jthread([this] {
                    std::this_thread::sleep_for(3s);
                    // finish() is posted so it runs on the main loop thread.
                    platform->post([this] { finish(); });
                });
        };
        webview.ipc_handler = [&](std::optional<std::string> text, std::string) {
            titles.push_back(nlohmann::json::parse(text.value_or("null"), nullptr, false).value("title", "?"));
            if (titles.back() == "still here")
                platform->load_url(*webview_id, elsewhere);
        };
        PendingWindow pending;
        pending.label = "main";
        pending.webview = std::move(webview);
        auto created = runtime->handle().create_window(std::move(pending));
        ASSERT_TRUE(created && created->webview);
        webview_id = created->webview->dispatcher.id();
    });
    // Joins the delayed thread before the titles are read.
    later = {};
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "QDX Desktop"), 0) << nlohmann::json(titles).dump();
    // At least two titles, since the engine's error page may report too when the init script runs
    // there.
    ASSERT_GE(titles.size(), 2u) << nlohmann::json(titles).dump();
    EXPECT_EQ(titles[0], "first");
    EXPECT_EQ(titles[1], "still here");
}

TEST_F(GuiTest, AMinimizedWindowIsNotVisible)
{
    constexpr std::string_view title = "minimized window";
    std::optional<DetachedWindow> window;
    std::jthread worker;
    std::vector<std::pair<bool, bool>> states; // (minimized, visible)
    std::string failure;
    on_event = [&](const RunEvent& event) {
        auto const* window_event = std::get_if<run_event::WindowEvent>(&event);
        if (!window_event || !std::holds_alternative<Resized>(window_event->event) || worker.joinable())
            return;
        worker = std::jthread([&, dispatcher = window->dispatcher] {
            // A flag that cannot be read is recorded as false.
            auto const record = [&] {
                auto const minimized = dispatcher.flag(WindowFlag::Minimized);
                auto const visible = dispatcher.flag(WindowFlag::Visible);
                states.emplace_back(minimized && *minimized, visible && *visible);
            };
            // Until GDK has seen the change it waits for.
            auto const wait_minimized = [&](bool wanted) {
                // Polls every 20 ms for up to 20 s until GDK reports the wanted minimized state.
                auto const deadline = std::chrono::steady_clock::now() + 20s;
                while (std::chrono::steady_clock::now() < deadline) {
                    auto const minimized = dispatcher.flag(WindowFlag::Minimized);
                    if (minimized && *minimized == wanted)
                        return true;
                    std::this_thread::sleep_for(20ms);
                }
                return false;
            };
            // The worker uses its own X connection, apart from the one GDK drives.
            Display* display = XOpenDisplay(nullptr);
            if (!display) {
                failure = "no X display";
                finish();
                return;
            }
            // Without a window manager, GDK takes an unmap it did not ask for as the window
            // being iconified, as an X11 window manager that minimizes does it.
            std::optional<::Window> native;
            auto const deadline = std::chrono::steady_clock::now() + 20s;
            // Without a window manager the GTK window is a direct child of the root; it is found
            // by its title and by being viewable, polling every 20 ms for up to 20 s.
            while (!native && std::chrono::steady_clock::now() < deadline) {
                ::Window root = 0;
                ::Window parent = 0;
                ::Window* children = nullptr;
                unsigned count = 0;
                XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
                for (unsigned index = 0; index < count && !native; ++index) {
                    char* name = nullptr;
                    XWindowAttributes attributes {};
                    if (XFetchName(display, children[index], &name) && name && title == name
                        && XGetWindowAttributes(display, children[index], &attributes) && attributes.map_state == IsViewable)
                        native = children[index];
                    // XFetchName's string and XQueryTree's list are allocated by Xlib and are
                    // freed here on each round.
                    if (name)
                        XFree(name);
                }
                if (children)
                    XFree(children);
                if (!native)
                    std::this_thread::sleep_for(20ms);
            }
            if (!native) {
                failure = "the window never showed up on the X server";
            } else {
                record();
                XUnmapWindow(display, *native);
                // XSync makes sure the server has handled the unmap before GDK is polled.
                XSync(display, False);
                if (!wait_minimized(true))
                    failure = "GDK never saw the window minimized";
                record();
                XMapWindow(display, *native);
                XSync(display, False);
                // The restore is only awaited if the minimize was seen, so the first failure
                // message is kept.
                if (failure.empty() && !wait_minimized(false))
                    failure = "GDK never saw the window restored";
                record();
            }
            XCloseDisplay(display);
            finish();
        });
    };
    run([&] {
        PendingWindow pending;
        pending.label = "main";
        pending.attributes.title = std::string(title);
        auto created = runtime->handle().create_window(std::move(pending));
        ASSERT_TRUE(created);
        window = *created;
    });
    worker = {};
    ASSERT_EQ(failure, "");
    // Visible before, minimized and hidden after the unmap, visible again once mapped.
    EXPECT_EQ(states, (std::vector<std::pair<bool, bool>> { { false, true }, { true, false }, { false, true } }));
}

TEST_F(GuiTest, ThemeChangedOnlyWhenLightOrDarkChanges)
{
    GtkSettings* settings = gtk_settings_get_default();
    // The default settings are shared by the whole process, so they start from light Adwaita with
    // no dark preference and are put back at the end.
    g_object_set(settings, "gtk-theme-name", "Adwaita", "gtk-application-prefer-dark-theme", FALSE, nullptr);
    std::vector<Theme> reported;
    on_event = [&](const RunEvent& event) {
        auto const* window_event = std::get_if<run_event::WindowEvent>(&event);
        if (auto const* changed = window_event ? std::get_if<ThemeChanged>(&window_event->event) : nullptr)
            reported.push_back(changed->theme);
    };
    run([&] {
        PendingWindow pending;
        pending.label = "main";
        ASSERT_TRUE(runtime->handle().create_window(std::move(pending)));
        // Another light theme, a setting written again with its value, a dark theme while dark is
        // preferred anyway: none of them changes the look.
        g_object_set(settings, "gtk-theme-name", "HighContrast", nullptr);
        g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
        g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
        g_object_set(settings, "gtk-theme-name", "Adwaita-dark", nullptr);
        g_object_set(settings, "gtk-theme-name", "Adwaita", nullptr);
        g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
        g_object_set(settings, "gtk-theme-name", "HighContrast", nullptr);
        // After the reports the settings queued.
        platform->post([this] { finish(); });
    });
    g_object_set(settings, "gtk-theme-name", "Adwaita", "gtk-application-prefer-dark-theme", FALSE, nullptr);
    EXPECT_EQ(reported, (std::vector<Theme> { Theme::Dark, Theme::Light }));
}

// The desktop's side of XSETTINGS: owns the screen's settings selection and publishes one
// setting, the window scale GDK follows when GDK_SCALE does not fix it. Its own X connection.
class XSettingsManager {
public:
    // Without a display nothing else is set up and ready() is false. The 1 by 1 window off screen
    // holds the settings property and owns the selection.
    XSettingsManager()
        : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            return;
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), -10, -10, 1, 1, 0, 0, 0);
        m_settings_atom = XInternAtom(m_display, "_XSETTINGS_SETTINGS", False);
    }
    // Closing the connection also destroys its window, which gives up the selection.
    ~XSettingsManager()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    // Not copyable, since the object owns one X connection.
    XSettingsManager(const XSettingsManager&) = delete;
    XSettingsManager& operator=(const XSettingsManager&) = delete;

    bool ready() const { return m_display != nullptr; }

    void publish_window_scale(int scale)
    {
        std::string const name = "Gdk/WindowScalingFactor";
        std::vector<unsigned char> data;
        // Appends a 32-bit value least significant byte first, matching the byte-order byte
        // written first.
        auto const card32 = [&](std::uint32_t value) {
            for (int shift = 0; shift < 32; shift += 8)
                data.push_back(static_cast<unsigned char>(value >> shift));
        };
        data.push_back(0); // LSBFirst, the order card32 writes
        data.insert(data.end(), 3, 0);
        // The serial rises with each publish; the header then says one setting follows.
        card32(++m_serial);
        card32(1);
        data.push_back(0); // an integer
        data.push_back(0);
        // The name's length as a 16-bit value, then the name padded to a multiple of four: this
        // 23-byte name gets (4 - 23 % 4) % 4 = 1 byte, for 48 bytes in all.
        data.push_back(static_cast<unsigned char>(name.size()));
        data.push_back(static_cast<unsigned char>(name.size() >> 8));
        data.insert(data.end(), name.begin(), name.end());
        data.insert(data.end(), (4 - name.size() % 4) % 4, 0);
        // The setting's last-change serial, then its integer value.
        card32(m_serial);
        card32(static_cast<std::uint32_t>(scale));
        // The property is written before the first selection claim, so it is there once clients
        // learn of the manager.
        XChangeProperty(m_display, m_window, m_settings_atom, m_settings_atom, 8, PropModeReplace, data.data(),
            static_cast<int>(data.size()));
        // Only the first publish claims the screen's settings selection and announces it with a
        // MANAGER client message to the root window: the time, the selection atom and the owning
        // window.
        if (m_serial == 1) {
            // Taking the selection, and saying so on the root window, makes this the manager.
            Atom const selection = XInternAtom(m_display, "_XSETTINGS_S0", False);
            XSetSelectionOwner(m_display, selection, m_window, CurrentTime);
            XEvent event {};
            event.xclient.type = ClientMessage;
            event.xclient.window = DefaultRootWindow(m_display);
            event.xclient.message_type = XInternAtom(m_display, "MANAGER", False);
            event.xclient.format = 32;
            event.xclient.data.l[0] = CurrentTime;
            event.xclient.data.l[1] = static_cast<long>(selection);
            event.xclient.data.l[2] = static_cast<long>(m_window);
            XSendEvent(m_display, DefaultRootWindow(m_display), False, StructureNotifyMask, &event);
        }
        // Flushes the property change and the announcement to the server before returning.
        XSync(m_display, False);
    }

private:
    Display* m_display { nullptr };
    ::Window m_window { 0 };
    Atom m_settings_atom { 0 };
    // Counts publishes; 1 marks the first.
    std::uint32_t m_serial { 0 };
};

TEST_F(GuiTest, ScaleChangeCarriesTheSizeUnderTheMenuBar)
{
    XSettingsManager desktop;
    ASSERT_TRUE(desktop.ready()) << "no X display";
    std::optional<DetachedWindow> window;
    // Each change with the inner size asked at that moment (on the main thread: answered at once).
    std::vector<std::pair<ScaleFactorChanged, Result<PhysicalSize>>> changes;
    Result<PhysicalSize> outer = fail(Error::runtime("not asked"));
    bool published = false;
    on_event = [&](const RunEvent& event) {
        auto const* window_event = std::get_if<run_event::WindowEvent>(&event);
        if (!window_event)
            return;
        // The scale is published once, after the window's first size, so the change happens to a
        // window already on screen.
        if (std::holds_alternative<Resized>(window_event->event) && !published) {
            published = true;
            desktop.publish_window_scale(2);
        }
        if (auto const* change = std::get_if<ScaleFactorChanged>(&window_event->event)) {
            // The inner size is asked on the main thread, from the event handler, so it reflects
            // the window at the moment of this change.
            changes.emplace_back(*change, window->dispatcher.inner_size());
            // At scale 2 the outer size is taken and scale 1 is published, which brings the second
            // and last change.
            if (change->scale_factor == 2) {
                outer = window->dispatcher.outer_size();
                desktop.publish_window_scale(1);
            } else {
                finish();
            }
        }
    };
    run([&] {
        PendingWindow pending;
        pending.label = "main";
        pending.attributes.inner_size = LogicalSize { 400, 300 };
        auto created = runtime->handle().create_window(std::move(pending));
        ASSERT_TRUE(created);
        window = *created;
        MenuItemSnapshot file { .handle = 2, .kind = MenuItemSnapshot::Kind::Submenu, .text = "File" };
        file.children.push_back({ .handle = 3, .text = "Open" });
        // A menu bar with one File submenu is set right after creation, so the window's inside
        // sits below the bar.
        platform->set_window_menu(window->id, MenuSnapshot { .handle = 1, .items = { file } });
    });
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].first.scale_factor, 2);
    EXPECT_EQ(changes[1].first.scale_factor, 1);
    for (auto const& [change, inner] : changes) {
        SCOPED_TRACE(change.scale_factor);
        ASSERT_TRUE(inner) << inner.error().text();
        // The size carried by each change must be the inner size asked at that moment, that is the
        // area under the menu bar.
        EXPECT_EQ(change.inner_size.width, inner->width);
        EXPECT_EQ(change.inner_size.height, inner->height);
    }
    // The bar is above the inside: the whole window is taller.
    ASSERT_TRUE(outer);
    EXPECT_LT(changes[0].first.inner_size.height, outer->height);
}

}
}
