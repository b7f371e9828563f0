// End-to-end tests of window events and window queries on the real window shell: the
// application on WebKitGTK under Xvfb with openbox as the window manager, or on mutter's Xwayland
// with mutter as the window manager, and the test playing the user through its own X
// connection. Each page (tests/e2e/pages/window_*.html) registers its listeners, then asks the
// test's control server to act on the X server (resize, move the focus, close, drag files) and
// waits for what its listeners hear; the test compares the page's report with what the X server
// says.
#include "loopback/loopback_server.hpp"
#include "tests/e2e/e2e_pages.hpp"
#include "tests/e2e/x11_control_server.hpp"
#include "tests/e2e/x11_driver.hpp"
#include "tests/e2e/x11_window_manager.hpp"

#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <string_view>
#include <unistd.h>

namespace corvane::test {
namespace {

    using testing::ElementsAre;
    using testing::IsEmpty;

    constexpr std::string_view window_title = "QDX WA Gateway";
    constexpr auto x_deadline = std::chrono::seconds(20);

    testing::AssertionResult reported(const E2eOutcome& outcome)
    {
        if (!outcome.failure.empty())
            return testing::AssertionFailure() << "the application did not run: " << outcome.failure;
        if (!outcome.report)
            return testing::AssertionFailure() << (outcome.timed_out ? "no report before the deadline" : "no report");
        if (!json_member(*outcome.report, { "result", "exception" }).is_null())
            return testing::AssertionFailure() << "the page threw: " << json_member(*outcome.report, { "result", "exception" });
        return testing::AssertionSuccess();
    }

    Json rect_json(const XRect& rect)
    {
        return { { "x", rect.x }, { "y", rect.y }, { "width", rect.width }, { "height", rect.height } };
    }

    Json size_json(int width, int height) { return { { "width", width }, { "height", height } }; }
    Json position_json(int x, int y) { return { { "x", x }, { "y", y } }; }

    // The test's side of the X server, for the pages: the control server's actions, run on its
    // thread with a driver opened there.
    //   describe                 what the X server reports about the application's window
    //   resize?width=&height=    a new client size, answered once the X server has it
    //   activate?which=app|other focus to the application's window or to one of the driver's
    //   close                    WM_DELETE_WINDOW to the application's window
    //   pointer?x=&y=            warps the pointer
    //   drag?drop=true|false     drags `drag_paths` over the web view's middle, then drops or leaves
    class Desktop {
    public:
        explicit Desktop(std::vector<std::string> drag_paths = {})
            : m_drag_paths(std::move(drag_paths))
            , m_server([this](const std::string& action, const X11ControlServer::Query& query) {
                return handle(action, query);
            })
        {
        }

        bool ready() const { return m_server.ready(); }
        std::string control_query() const { return "control=" + m_server.origin(); }
        std::vector<std::string> actions() const { return m_server.actions(); }

    private:
        Json handle(const std::string& action, const X11ControlServer::Query& query)
        {
            if (!m_driver && !(m_driver = X11Driver::open()))
                return { { "error", "no X display" } };
            X11Driver& x = *m_driver;
            if (!m_app || !x.viewable(*m_app)) {
                m_app = x.find_window(window_title, x_deadline);
                if (!m_app)
                    return { { "error", "the application's window is not on the screen" } };
            }
            auto const number = [&](const char* name) { return std::stoi(query.at(name)); };
            if (action == "describe")
                return describe();
            if (action == "resize") {
                if (!x.resize(*m_app, number("width"), number("height"), x_deadline))
                    return { { "error", "the X server never reported the new size" } };
                return describe();
            }
            if (action == "activate") {
                XWindowId const target = query.at("which") == "app" ? *m_app : x.other_window();
                if (!x.activate(target, x_deadline))
                    return { { "error", "the window manager did not give the window the focus" } };
                return describe();
            }
            if (action == "close") {
                x.request_close(*m_app);
                return Json::object();
            }
            if (action == "pointer") {
                x.warp_pointer(number("x"), number("y"));
                return describe();
            }
            if (action == "drag") {
                auto const client = x.client_rect(*m_app);
                int const x0 = client.x + client.width / 2;
                int const y0 = client.y + client.height / 2;
                std::vector<std::pair<int, int>> const points { { x0, y0 }, { x0 + 15, y0 + 10 } };
                auto const outcome = x.drag_files(*m_app, m_drag_paths, points, query.at("drop") == "true", x_deadline);
                if (!outcome.failure.empty())
                    return { { "error", outcome.failure } };
                Json relative = Json::array();
                for (auto const& [px, py] : points)
                    relative.push_back(position_json(px - client.x, py - client.y));
                return { { "accepted", outcome.accepted }, { "dataRequests", outcome.data_requests },
                    { "finished", outcome.finished }, { "succeeded", outcome.succeeded },
                    { "pointsInWindow", relative } };
            }
            return { { "error", "unknown action " + action } };
        }

        Json describe()
        {
            X11Driver& x = *m_driver;
            Json monitors = Json::array();
            for (auto const& monitor : x.monitors()) {
                monitors.push_back(
                    { { "name", monitor.name }, { "rect", rect_json(monitor.rect) }, { "primary", monitor.primary } });
            }
            auto const work_area = x.work_area();
            auto const [pointer_x, pointer_y] = x.pointer();
            return { { "client", rect_json(x.client_rect(*m_app)) }, { "frame", rect_json(x.frame_rect(*m_app)) },
                { "title", x.title(*m_app) }, { "state", x.net_wm_state(*m_app) },
                { "appFocused", x.has_focus(*m_app) }, { "viewable", x.viewable(*m_app) },
                { "screen", rect_json(x.screen()) }, { "workArea", work_area ? rect_json(*work_area) : Json() },
                { "monitors", monitors }, { "pointer", position_json(pointer_x, pointer_y) } };
        }

        std::vector<std::string> m_drag_paths;
        // Server thread only.
        std::unique_ptr<X11Driver> m_driver;
        std::optional<XWindowId> m_app;
        // Last: its thread calls handle(), so everything above must exist before it starts.
        X11ControlServer m_server;
    };

    class WindowEvents : public testing::Test {
    protected:
        // The display's own window manager when it has one (mutter on its Xwayland), otherwise
        // openbox started on it.
        static void SetUpTestSuite() { s_window_manager = std::make_unique<X11WindowManager>(); }
        static void TearDownTestSuite() { s_window_manager.reset(); }

        void SetUp() override
        {
            if (s_window_manager->failure() == X11WindowManager::not_installed())
                GTEST_SKIP() << s_window_manager->failure()
                             << ": focus and maximize need a window manager (tools/install-deps installs it)";
            ASSERT_THAT(s_window_manager->failure(), IsEmpty());
            ASSERT_TRUE(m_pages.ready());
        }

        // Runs the application on `page` with the desktop's control server in the query.
        E2eOutcome run_page(const std::string& page, const Desktop& desktop, const std::string& query = {},
            std::chrono::seconds deadline = std::chrono::seconds(60))
        {
            std::string const url = m_pages.url("/" + page) + "?" + desktop.control_query() + (query.empty() ? "" : "&" + query);
            return run_e2e_app({ .app_url = url, .deadline = deadline });
        }

        static inline std::unique_ptr<X11WindowManager> s_window_manager;
        LoopbackServer m_pages { pages_on_both_roads() };
    };

    std::vector<std::string> event_names(const Json& log)
    {
        std::vector<std::string> names;
        for (auto const& entry : log)
            names.push_back(json_member(entry, { "event" }).get<std::string>());
        return names;
    }

    TEST_F(WindowEvents, ResizeReachesWindowListenersWithThePhysicalSizeAndNotAnyLabelOnes)
    {
        Desktop desktop;
        ASSERT_TRUE(desktop.ready());
        auto const outcome = run_page("window_resize.html", desktop);
        ASSERT_TRUE(reported(outcome));
        // A copy: reading a missing member of it then gives null instead of undefined behaviour.
        Json result = (*outcome.report)["result"];

        auto& by_window = result["byWindow"];
        ASSERT_FALSE(by_window.empty());
        for (auto& entry : by_window)
            EXPECT_EQ(entry["event"], "corvane://resize");
        // The last resize is the size the X server reports for the area under the menu bar (scale
        // 1 under Xvfb: physical = logical).
        auto& last = result["sizes"].back();
        EXPECT_EQ(by_window.back()["payload"], size_json(last["content"]["width"], last["content"]["height"]));
        EXPECT_EQ(last["client"]["width"], 900);
        EXPECT_EQ(last["client"]["height"], 700);
        EXPECT_LT(last["content"]["height"], 700);
        EXPECT_EQ(result["byLabel"], Json::array());
    }

    TEST_F(WindowEvents, EachFocusChangeGivesExactlyOneFocusOrBlur)
    {
        Desktop desktop;
        ASSERT_TRUE(desktop.ready());
        auto const outcome = run_page("window_focus.html", desktop);
        ASSERT_TRUE(reported(outcome));
        // A copy: reading a missing member of it then gives null instead of undefined behaviour.
        Json result = (*outcome.report)["result"];

        EXPECT_THAT(event_names(result["log"]),
            ElementsAre("corvane://blur", "corvane://focus", "corvane://blur", "corvane://focus"));
        for (auto& entry : result["log"])
            EXPECT_EQ(entry["payload"], Json()) << entry;
        // is_focused agrees with the X server's input focus after every move.
        for (auto& step : result["steps"]) {
            SCOPED_TRACE(step.dump());
            EXPECT_EQ(step["isFocused"], step["which"] == "app");
            EXPECT_EQ(step["xFocused"], step["which"] == "app");
        }
    }

    TEST_F(WindowEvents, CloseRequestListenerOfTheWindowKeepsItOpen)
    {
        Desktop desktop;
        ASSERT_TRUE(desktop.ready());
        auto const outcome = run_page("window_close.html", desktop, "target=Window");
        ASSERT_TRUE(reported(outcome));
        // A copy: reading a missing member of it then gives null instead of undefined behaviour.
        Json result = (*outcome.report)["result"];

        ASSERT_EQ(result["received"].size(), 1u) << result["received"];
        EXPECT_EQ(result["received"][0]["event"], "corvane://close-requested");
        EXPECT_EQ(result["received"][0]["payload"], Json());
        EXPECT_EQ(result["isVisible"], true);
        EXPECT_EQ(json_member(result, { "x", "viewable" }), true);
    }

    TEST_F(WindowEvents, CloseRequestListenerOfTheAppLetsTheWindowClose)
    {
        Desktop desktop;
        ASSERT_TRUE(desktop.ready());
        auto const outcome = run_page("window_close.html", desktop, "target=App");

        ASSERT_THAT(outcome.failure, IsEmpty());
        EXPECT_THAT(desktop.actions(), testing::Contains("close"));
        // The window went, and with no window left the loop ended by itself: no report (the page
        // went with the window) and no watchdog.
        EXPECT_FALSE(outcome.report.has_value()) << outcome.report->dump();
        EXPECT_FALSE(outcome.timed_out);
    }

    // The close-request listener of a page holds the window only while that page lives: after a
    // reload, the close button closes the window.
    TEST_F(WindowEvents, CloseRequestListenerOfAPageGoneNoLongerHoldsTheWindow)
    {
        Desktop desktop;
        ASSERT_TRUE(desktop.ready());
        auto const outcome = run_page("window_close_reload.html", desktop);

        ASSERT_THAT(outcome.failure, IsEmpty());
        EXPECT_THAT(desktop.actions(), testing::Contains("close"));
        EXPECT_FALSE(outcome.report.has_value()) << "the window stayed open: " << outcome.report->dump();
        EXPECT_FALSE(outcome.timed_out);
    }

    TEST_F(WindowEvents, DroppedFilesReachThePageAsDragEvents)
    {
        auto const folder = std::filesystem::temp_directory_path() / ("qdx-drag-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        std::vector<std::string> paths { (folder / "notes.txt").string(), (folder / "a file é.txt").string() };
        for (auto const& path : paths)
            std::ofstream(path) << "dragged\n";

        Desktop desktop(paths);
        ASSERT_TRUE(desktop.ready());
        auto const outcome = run_page("window_drag.html", desktop);
        std::filesystem::remove_all(folder);
        ASSERT_TRUE(reported(outcome));
        // A copy: reading a missing member of it then gives null instead of undefined behaviour.
        Json result = (*outcome.report)["result"];

        auto& log = result["log"];
        EXPECT_THAT(event_names(log),
            ElementsAre("corvane://drag-enter", "corvane://drag-over", "corvane://drag-leave", "corvane://drag-enter",
                "corvane://drag-over", "corvane://drag-drop"));
        // Positions are in the web view, which fills the window under the menu bar: the X points
        // less the origin of that area.
        for (auto const* drag : { "left", "dropped" }) {
            SCOPED_TRACE(drag);
            auto& x = result[drag];
            EXPECT_EQ(x["accepted"], true);
            EXPECT_GE(x["dataRequests"], 1);
        }
        auto& points = result["dropped"]["pointsInWindow"];
        double const bar = result["dropped"]["menuBar"].get<double>();
        auto const position = [&](const Json& point) {
            return Json { { "x", point["x"].get<double>() }, { "y", point["y"].get<double>() - bar } };
        };
        if (log.size() == 6) {
            EXPECT_EQ(log[0]["payload"], (Json { { "paths", paths }, { "position", position(points[0]) } }));
            EXPECT_EQ(log[1]["payload"], (Json { { "position", position(points[1]) } }));
            EXPECT_EQ(log[2]["payload"], Json());
            EXPECT_EQ(log[5]["payload"], (Json { { "paths", paths }, { "position", position(points[1]) } }));
        }
        EXPECT_EQ(result["dropped"]["finished"], true);
        EXPECT_EQ(result["dropped"]["succeeded"], true);
        EXPECT_EQ(result["byLabel"].size(), 1u);
        // The web view's own drag and drop never saw the files.
        EXPECT_EQ(result["dom"], Json::array());
    }

    TEST_F(WindowEvents, WindowAndWebviewQueriesAgreeWithTheXServer)
    {
        Desktop desktop;
        ASSERT_TRUE(desktop.ready());
        auto const outcome = run_page("window_queries.html", desktop);
        ASSERT_TRUE(reported(outcome));
        // A copy: reading a missing member of it then gives null instead of undefined behaviour.
        Json result = (*outcome.report)["result"];
        auto& answers = result["answers"];
        auto& x = result["before"];
        ASSERT_EQ(x, result["after"]) << "the window changed while the page was asking";
        SCOPED_TRACE(result.dump());

        // The inside of the window is the client area under the menu bar.
        EXPECT_GT(x["menuBar"], 0);
        auto& content = x["content"];
        auto& client = x["client"];
        auto& frame = x["frame"];
        EXPECT_EQ(answers["inner_size"], size_json(content["width"], content["height"]));
        EXPECT_EQ(answers["inner_position"], position_json(content["x"], content["y"]));
        EXPECT_EQ(answers["outer_size"], size_json(frame["width"], frame["height"]));
        EXPECT_EQ(answers["outer_position"], position_json(frame["x"], frame["y"]));
        // Xvfb has no scaling, and GDK_SCALE is not set.
        EXPECT_EQ(answers["scale_factor"], 1.0);
        EXPECT_EQ(answers["title"], x["title"]);
        EXPECT_EQ(answers["title"], window_title);

        auto const has_state = [&](std::string_view atom) {
            return std::count(x["state"].begin(), x["state"].end(), Json(atom)) > 0;
        };
        EXPECT_EQ(answers["is_focused"], x["appFocused"]);
        EXPECT_EQ(answers["is_focused"], true);
        EXPECT_EQ(answers["is_visible"], x["viewable"]);
        EXPECT_EQ(answers["is_maximized"], has_state("_NET_WM_STATE_MAXIMIZED_VERT"));
        EXPECT_EQ(answers["is_fullscreen"], has_state("_NET_WM_STATE_FULLSCREEN"));
        EXPECT_EQ(answers["is_minimized"], has_state("_NET_WM_STATE_HIDDEN"));
        EXPECT_EQ(answers["is_always_on_top"], has_state("_NET_WM_STATE_ABOVE"));
        // The window manager draws a frame around a decorated window.
        EXPECT_EQ(answers["is_decorated"], frame["width"] > client["width"] || frame["height"] > client["height"]);
        for (auto const* flag : { "is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_enabled" })
            EXPECT_EQ(answers[flag], true) << flag;

        // Monitors: RandR's, in its order, with the window manager's work area.
        auto& monitors = answers["available_monitors"];
        ASSERT_EQ(monitors.size(), x["monitors"].size());
        for (std::size_t index = 0; index < monitors.size(); ++index) {
            auto& rect = x["monitors"][index]["rect"];
            SCOPED_TRACE(index);
            EXPECT_EQ(monitors[index]["size"], size_json(rect["width"], rect["height"]));
            EXPECT_EQ(monitors[index]["position"], position_json(rect["x"], rect["y"]));
            EXPECT_EQ(monitors[index]["scaleFactor"], 1.0);
            if (monitors[index]["name"].is_string()) {
                EXPECT_EQ(monitors[index]["name"], x["monitors"][index]["name"]);
            }
        }
        ASSERT_FALSE(monitors.empty());
        if (!x["workArea"].is_null()) {
            auto& area = x["workArea"];
            EXPECT_EQ(monitors[0]["workArea"], (Json { { "position", position_json(area["x"], area["y"]) },
                                                   { "size", size_json(area["width"], area["height"]) } }));
        }
        EXPECT_EQ(answers["current_monitor"], monitors[0]);
        EXPECT_EQ(answers["primary_monitor"], monitors[0]);
        EXPECT_EQ(answers["monitor_from_point_inside"], monitors[0]);
        EXPECT_EQ(answers["monitor_from_point_outside"], Json());

        EXPECT_EQ(answers["cursor_position"], (Json { { "x", 321.0 }, { "y", 234.0 } }));
        EXPECT_EQ(x["pointer"], position_json(321, 234));

        // The one web view fills its window.
        EXPECT_EQ(answers["get_all_windows"], Json::array({ "main" }));
        EXPECT_EQ(answers["get_all_webviews"], Json::parse(R"([{"window_label":"main","label":"main"}])"));
        EXPECT_EQ(answers["webview_size"], answers["inner_size"]);
        EXPECT_EQ(answers["webview_position"], position_json(0, 0));
    }

    TEST_F(WindowEvents, ToggleMaximizeMaximizesAndRestores)
    {
        Desktop desktop;
        ASSERT_TRUE(desktop.ready());
        auto const outcome = run_page("window_maximize.html", desktop);
        ASSERT_TRUE(reported(outcome));
        // A copy: reading a missing member of it then gives null instead of undefined behaviour.
        Json result = (*outcome.report)["result"];
        SCOPED_TRACE(result.dump());

        EXPECT_EQ(result["toggled"], Json());
        // Maximized, the frame fills the work area; restored, the window has its size back.
        auto& maximized = result["maximized"];
        auto& area = maximized["workArea"].is_null() ? maximized["screen"] : maximized["workArea"];
        EXPECT_EQ(maximized["frame"], area);
        EXPECT_EQ(result["restored"]["content"], result["before"]["content"]);
        EXPECT_GT(maximized["client"]["width"], result["before"]["client"]["width"]);
    }

}
}
