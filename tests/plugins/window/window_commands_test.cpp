// The window commands as the main page calls them, in the application as the builder makes it:
// the JSON of every granted query, the choice of window by `label`, monitors and the cursor,
// the maximize toggle of the drag regions, and the answers to what the grants allow but the
// family lacks or the grants refuse.
#include "tests/harness/headless_app.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace corvane::plugins {
namespace {

    using runtime::WindowFlag;

    // The main window at scale 1.5, placed so that one coordinate ends in a half pixel (which
    // rounds away from zero) and one does not; two monitors, the second without a name.
    struct WindowFixture {
        // Declared before `window`, because members are initialised in declaration order and
        // `window`'s initializer queries this app's platform.
        test::HeadlessApp app { test::HeadlessApp::with_compiled_in_context() };
        // The first window id is the main window; get_all_windows answers only "main".
        runtime::WindowId window { app.platform().window_ids().front() };

        WindowFixture()
        {
            // Replaces the platform's monitors outright. The first entry is answered as the
            // primary and, for this window's position, the current monitor.
            app.platform().monitors() = {
                runtime::Monitor { .name = "Left",
                    .size = { 1920, 1080 },
                    .position = { 0, 0 },
                    .work_area_size = { 1920, 1015 },
                    .work_area_position = { 0, 25 },
                    .scale_factor = 1.0 },
                runtime::Monitor { .name = std::nullopt,
                    .size = { 2560, 1440 },
                    .position = { 1920, -200 },
                    .work_area_size = { 2560, 1400 },
                    .work_area_position = { 1920, -200 },
                    .scale_factor = 1.5 },
            };
            // At scale 1.5 the 800x600 logical content size answers as 1200x900 physical pixels.
            app.platform().change_scale_factor(window, 1.5);
            // The position answers as {152,60}. 101 × 1.5 = 151.5 rounds away from zero to 152,
            // and 40.3 × 1.5 = 60.45 rounds to 60.
            app.platform().move(window, { 101, 40.3 });
            // Given in physical pixels and answered unrounded, as floats: 2000.5 and -7.0.
            app.platform().set_cursor_position(runtime::PhysicalPoint { 2000.5, -7 });
            // Pumping delivers the scale, move and cursor changes before any command runs.
            app.pump();
        }

        // Defaults to the scheme road. The message road, which answers through a callback script,
        // is chosen explicitly by one test.
        test::Answer call(
            std::string_view command, const Json& args = Json::object(), test::Road road = test::Road::Scheme)
        {
            return app.invoke(fmt::format("plugin:window|{}", command), args, { .road = road });
        }
    };

    // Compared as text, so the member order matters. workArea puts position before size, the
    // reverse of the top-level members.
    constexpr std::string_view left_monitor = R"({"name":"Left","size":{"width":1920,"height":1080},)"
                                              R"("position":{"x":0,"y":0},"workArea":{"position":{"x":0,"y":25},)"
                                              R"("size":{"width":1920,"height":1015}},"scaleFactor":1.0})";
    // A nullopt name is answered as JSON null, not omitted.
    constexpr std::string_view right_monitor = R"({"name":null,"size":{"width":2560,"height":1440},)"
                                               R"("position":{"x":1920,"y":-200},"workArea":{"position":)"
                                               R"({"x":1920,"y":-200},"size":{"width":2560,"height":1400}},)"
                                               R"("scaleFactor":1.5})";

    // The bodies are compared as text: the members' order is part of what the page reads.
    TEST(WindowCommands, QueriesAnswerTheirJsonShapes)
    {
        WindowFixture fixture;
        struct Case {
            std::string_view command;
            std::string body;
        };
        // current_monitor is Left because the window at physical x 152 lies inside Left's 0..1920
        // span.
        const Case cases[] = {
            { "inner_size", R"({"width":1200,"height":900})" },
            { "outer_size", R"({"width":1200,"height":900})" },
            { "inner_position", R"({"x":152,"y":60})" },
            { "outer_position", R"({"x":152,"y":60})" },
            { "scale_factor", "1.5" },
            { "is_fullscreen", "false" },
            { "is_minimized", "false" },
            { "is_maximized", "false" },
            { "is_focused", "true" },
            { "is_decorated", "true" },
            { "is_resizable", "true" },
            { "is_maximizable", "true" },
            { "is_minimizable", "true" },
            { "is_closable", "true" },
            { "is_visible", "true" },
            { "is_enabled", "true" },
            { "is_always_on_top", "false" },
            { "title", R"("QDX WA Gateway")" },
            { "theme", R"("light")" },
            { "current_monitor", std::string(left_monitor) },
            { "primary_monitor", std::string(left_monitor) },
            { "available_monitors", fmt::format("[{},{}]", left_monitor, right_monitor) },
            { "cursor_position", R"({"x":2000.5,"y":-7.0})" },
            { "get_all_windows", R"(["main"])" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.command);
            auto const answer = fixture.call(c.command);
            EXPECT_EQ(answer.status, test::Answer::Success);
            EXPECT_EQ(answer.body, c.body);
        }
    }

    TEST(WindowCommands, StatesFollowTheWindow)
    {
        WindowFixture fixture;
        auto& platform = fixture.app.platform();
        platform.set_flag(fixture.window, WindowFlag::AlwaysOnTop, true);
        platform.set_flag(fixture.window, WindowFlag::Enabled, false);
        // The embedded quotes must come back escaped inside the JSON string.
        platform.set_title(fixture.window, "Bericht \"Q3\"");
        platform.set_theme(fixture.window, runtime::Theme::Dark);
        EXPECT_EQ(fixture.call("is_always_on_top").body, "true");
        EXPECT_EQ(fixture.call("is_enabled").body, "false");
        EXPECT_EQ(fixture.call("title").body, R"("Bericht \"Q3\"")");
        EXPECT_EQ(fixture.call("theme").body, R"("dark")");
    }

    TEST(WindowCommands, MonitorFromPoint)
    {
        WindowFixture fixture;
        struct Case {
            Json args;
            std::string_view body;
        };
        // Right spans x 1920..4480 and y -200..1240, so (2000.5, -100) falls inside it. x = -1 and
        // y = 5000 are outside both monitors and answer null, still as a success.
        const Case cases[] = {
            { { { "x", 10 }, { "y", 10 } }, left_monitor },
            { { { "x", 2000.5 }, { "y", -100 } }, right_monitor },
            { { { "x", -1 }, { "y", 10 } }, "null" },
            { { { "x", 10 }, { "y", 5000 } }, "null" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.args.dump());
            auto const answer = fixture.call("monitor_from_point", c.args);
            EXPECT_EQ(answer.status, test::Answer::Success);
            EXPECT_EQ(answer.body, c.body);
        }
    }

    TEST(WindowCommands, NoMonitorAnswersNullOrEmpty)
    {
        WindowFixture fixture;
        // With no monitors the queries still succeed, answering null for a single monitor and an
        // empty array for the list.
        fixture.app.platform().monitors().clear();
        EXPECT_EQ(fixture.call("current_monitor").body, "null");
        EXPECT_EQ(fixture.call("primary_monitor").body, "null");
        EXPECT_EQ(fixture.call("available_monitors").body, "[]");
    }

    // The message road answers through a callback script; the order must survive it too.
    TEST(WindowCommands, OrderSurvivesTheMessageRoad)
    {
        WindowFixture fixture;
        // Goes through the message road to check that the member order survives it.
        auto const answer = fixture.call("current_monitor", Json::object(), test::Road::Message);
        EXPECT_EQ(answer.status, test::Answer::Success);
        EXPECT_EQ(answer.body, left_monitor);
    }

    TEST(WindowCommands, LabelSelectsTheWindow)
    {
        WindowFixture fixture;
        struct Case {
            std::string_view command;
            Json args;
            test::Answer::Status status;
            std::string body;
        };
        std::string const size = R"({"width":1200,"height":900})";
        // A null or empty label acts like an absent one. Labels match case-sensitively, so "Main"
        // fails. A label of the wrong type fails with an error naming both the argument and the
        // command.
        const Case cases[] = {
            { "inner_size", Json::object(), test::Answer::Success, size },
            { "inner_size", { { "label", nullptr } }, test::Answer::Success, size },
            { "inner_size", { { "label", "" } }, test::Answer::Success, size },
            { "inner_size", { { "label", "main" } }, test::Answer::Success, size },
            { "inner_size", { { "label", "settings" } }, test::Answer::Failure, R"("window not found")" },
            { "inner_size", { { "label", "Main" } }, test::Answer::Failure, R"("window not found")" },
            { "inner_size", { { "label", 1 } }, test::Answer::Failure,
                R"("invalid args `label` for command `inner_size`: invalid type: integer `1`, expected a string")" },
            { "is_visible", { { "label", true } }, test::Answer::Failure,
                R"("invalid args `label` for command `is_visible`: invalid type: boolean `true`, expected a string")" },
            // The cursor is the desktop's, yet the label must still name a window.
            { "cursor_position", { { "label", "main" } }, test::Answer::Success, R"({"x":2000.5,"y":-7.0})" },
            { "cursor_position", { { "label", "nope" } }, test::Answer::Failure, R"("window not found")" },
            // `label` is read before the point, and the point is required.
            { "monitor_from_point", { { "label", 7 }, { "y", 1 } }, test::Answer::Failure,
                R"("invalid args `label` for command `monitor_from_point`: invalid type: integer `7`, expected a string")" },
            { "monitor_from_point", { { "y", 1 } }, test::Answer::Failure,
                R"("invalid args `x` for command `monitor_from_point`: command monitor_from_point missing required key x")" },
            { "monitor_from_point", { { "label", "nope" }, { "x", 1 }, { "y", 1 } }, test::Answer::Failure,
                R"("window not found")" },
            // get_all_windows takes no label at all.
            { "get_all_windows", { { "label", 5 } }, test::Answer::Success, R"(["main"])" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(fmt::format("{} {}", c.command, c.args.dump()));
            auto const answer = fixture.call(c.command, c.args);
            EXPECT_EQ(answer.status, c.status);
            EXPECT_EQ(answer.body, c.body);
        }
    }

    TEST(WindowCommands, CursorPositionFailureIsARuntimeError)
    {
        WindowFixture fixture;
        // Making the platform's cursor query fail turns into an error prefixed "runtime error:".
        fixture.app.platform().set_cursor_position(std::nullopt);
        auto const answer = fixture.call("cursor_position");
        EXPECT_EQ(answer.status, test::Answer::Failure);
        EXPECT_EQ(answer.body, R"("runtime error: failed to get cursor position")");
    }

    TEST(WindowCommands, InternalToggleMaximize)
    {
        struct Case {
            std::string_view name;
            bool resizable;
            bool maximizable;
            bool maximized;
            bool maximized_after;
        };
        // It maximizes only a window that is resizable, maximizable and not maximized. It restores
        // any maximized window that is resizable, whether or not it is maximizable. A window that
        // is not resizable is left as it is either way.
        const Case cases[] = {
            { "maximizes a normal window", true, true, false, true },
            { "restores a maximized window", true, true, true, false },
            { "restores even when not maximizable", true, false, true, false },
            { "leaves a window that may not maximize", true, false, false, false },
            { "leaves a fixed-size window", false, true, false, false },
            { "leaves a fixed-size maximized window", false, true, true, true },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // A fresh fixture per case keeps flags from one case out of the next.
            WindowFixture fixture;
            auto& platform = fixture.app.platform();
            platform.set_flag(fixture.window, WindowFlag::Resizable, c.resizable);
            platform.set_flag(fixture.window, WindowFlag::Maximizable, c.maximizable);
            platform.set_flag(fixture.window, WindowFlag::Maximized, c.maximized);
            auto const answer = fixture.call("internal_toggle_maximize");
            EXPECT_EQ(answer.status, test::Answer::Success);
            EXPECT_EQ(answer.body, "null");
            // The answer is null in every case, so the pump lets any queued platform work finish
            // before the flag is read.
            fixture.app.pump();
            EXPECT_EQ(platform.flag(fixture.window, WindowFlag::Maximized).value(), c.maximized_after);
        }
    }

    TEST(WindowCommands, DoubleToggleRestoresAndPageSeesIt)
    {
        WindowFixture fixture;
        EXPECT_EQ(fixture.call("internal_toggle_maximize").body, "null");
        EXPECT_EQ(fixture.call("is_maximized").body, "true");
        // The second toggle names "main" explicitly and restores the window. An unknown label
        // fails with "window not found".
        EXPECT_EQ(fixture.call("internal_toggle_maximize", { { "label", "main" } }).body, "null");
        EXPECT_EQ(fixture.call("is_maximized").body, "false");
        EXPECT_EQ(fixture.call("internal_toggle_maximize", { { "label", "gone" } }).body, R"("window not found")");
    }

    TEST(WindowCommands, AllowedButAbsentCommandsAreUnknown)
    {
        WindowFixture fixture;
        // The grants allow these, but the family has no such command, so the answer is "not found"
        // rather than an ACL refusal.
        for (std::string_view command : { "activity_name", "scene_identifier" }) {
            SCOPED_TRACE(command);
            auto const answer = fixture.call(command);
            EXPECT_EQ(answer.status, test::Answer::Failure);
            EXPECT_EQ(answer.body, fmt::format(R"("Command {} not found")", command));
        }
    }

    TEST(WindowCommands, SettersAreRefusedAndChangeNothing)
    {
        WindowFixture fixture;
        struct Case {
            std::string_view command;
            Json args;
        };
        // Each of these is refused by the grants, so the text of its arguments never matters.
        const Case cases[] = {
            { "set_title", { { "value", "Hijacked" } } },
            { "start_dragging", Json::object() },
            { "maximize", Json::object() },
            { "toggle_maximize", Json::object() },
            { "set_size", { { "value", { { "Logical", { { "width", 10 }, { "height", 10 } } } } } } },
            { "close", Json::object() },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.command);
            auto const answer = fixture.call(c.command, c.args);
            EXPECT_EQ(answer.status, test::Answer::Failure);
            EXPECT_EQ(answer.body, fmt::format(R"("Command plugin:window|{} not allowed by ACL")", c.command));
        }
        // After a pump, the title, the logical content size and the maximized flag are all still
        // the fixture's, showing the refused calls changed nothing.
        fixture.app.pump();
        auto const* record = fixture.app.platform().window(fixture.window);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->title, "QDX WA Gateway");
        EXPECT_EQ(record->content_size, (runtime::LogicalSize { 800, 600 }));
        EXPECT_FALSE(fixture.app.platform().flag(fixture.window, WindowFlag::Maximized).value());
    }

}
}
