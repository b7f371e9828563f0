// The web view commands as the main page calls them, in the application as the builder makes
// it: the list of web views, a web view's bounds in physical pixels and the choice of web view by
// `label`, the answers to what the grants allow but the family lacks or the grants refuse, and
// the page scripts of the window and web view families.
#include "ipc/bridge_scripts.hpp"
#include "tests/harness/headless_app.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <gtest/gtest.h>

namespace corvane::plugins {
namespace {

    // The main web view at bounds with a fraction that rounds away from zero, in a window at
    // scale 1.5.
    struct WebviewFixture {
        test::HeadlessApp app { test::HeadlessApp::with_compiled_in_context() };

        WebviewFixture()
        {
            auto const window = app.platform().window_ids().front();
            app.platform().change_scale_factor(window, 1.5);
            app.pump();
            (void)app.platform().set_webview_bounds(app.main_webview(), { { 10.5, 20 }, { 400, 300.2 } });
        }

        test::Answer call(std::string_view command, const Json& args = Json::object())
        {
            return app.invoke(fmt::format("plugin:webview|{}", command), args);
        }
    };

    TEST(WebviewCommands, AllWebviewsNameTheirWindows)
    {
        WebviewFixture fixture;
        auto const answer = fixture.call("get_all_webviews");
        EXPECT_EQ(answer.status, test::Answer::Success);
        // The window's label comes first, under its underscored key.
        EXPECT_EQ(answer.body, R"([{"window_label":"main","label":"main"}])");
    }

    TEST(WebviewCommands, BoundsInPhysicalPixelsByLabel)
    {
        WebviewFixture fixture;
        struct Case {
            std::string_view command;
            Json args;
            test::Answer::Status status;
            std::string_view body;
        };
        constexpr std::string_view position = R"({"x":16,"y":30})";
        constexpr std::string_view size = R"({"width":600,"height":450})";
        const Case cases[] = {
            { "webview_position", Json::object(), test::Answer::Success, position },
            { "webview_position", { { "label", "main" } }, test::Answer::Success, position },
            { "webview_size", Json::object(), test::Answer::Success, size },
            { "webview_size", { { "label", nullptr } }, test::Answer::Success, size },
            { "webview_size", { { "label", "" } }, test::Answer::Success, size },
            { "webview_size", { { "label", "main" } }, test::Answer::Success, size },
            { "webview_size", { { "label", "devtools" } }, test::Answer::Failure, R"("webview not found")" },
            { "webview_position", { { "label", "x" } }, test::Answer::Failure, R"("webview not found")" },
            { "webview_size", { { "label", 2.5 } }, test::Answer::Failure,
                R"("invalid args `label` for command `webview_size`: invalid type: floating point `2.5`, expected a string")" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(fmt::format("{} {}", c.command, c.args.dump()));
            auto const answer = fixture.call(c.command, c.args);
            EXPECT_EQ(answer.status, c.status);
            EXPECT_EQ(answer.body, c.body);
        }
    }

    TEST(WebviewCommands, SizeFollowsTheWindowUntilBoundsAreSet)
    {
        test::HeadlessApp app = test::HeadlessApp::with_compiled_in_context();
        app.platform().resize(app.platform().window_ids().front(), { 1024, 700 });
        app.pump();
        EXPECT_EQ(app.invoke("plugin:webview|webview_size").body, R"({"width":1024,"height":700})");
        EXPECT_EQ(app.invoke("plugin:webview|webview_position").body, R"({"x":0,"y":0})");
    }

    TEST(WebviewCommands, AbsentAndRefusedCommands)
    {
        WebviewFixture fixture;
        auto const devtools = fixture.call("internal_toggle_devtools");
        EXPECT_EQ(devtools.status, test::Answer::Failure);
        EXPECT_EQ(devtools.body, R"("Command internal_toggle_devtools not found")");

        for (std::string_view command : { "print", "set_webview_zoom", "webview_hide", "set_webview_size" }) {
            SCOPED_TRACE(command);
            auto const answer = fixture.call(command, { { "value", 2 } });
            EXPECT_EQ(answer.status, test::Answer::Failure);
            EXPECT_EQ(answer.body, fmt::format(R"("Command plugin:webview|{} not allowed by ACL")", command));
        }
        fixture.app.pump();
        auto const* record = fixture.app.platform().webview(fixture.app.main_webview());
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->zoom, 1.0);
        EXPECT_TRUE(record->visible);
    }

    // The window family's drag regions (for this OS) and the web view family's print
    // replacement reach every page at document start, main frame only.
    TEST(WebviewCommands, FamiliesGiveThePageTheirScripts)
    {
        test::HeadlessApp app = test::HeadlessApp::with_compiled_in_context();
        auto const* record = app.platform().webview(app.main_webview());
        ASSERT_NE(record, nullptr);
        auto const& scripts = record->attributes.initialization_scripts;
        auto const window_script = ipc::window_plugin_script("linux");
        ASSERT_TRUE(window_script.has_value());
        for (auto const& expected : { *window_script, ipc::webview_plugin_script() }) {
            auto const found
                = std::find_if(scripts.begin(), scripts.end(), [&](const runtime::InitializationScript& script) {
                      return script.script.find(expected) != std::string::npos;
                  });
            ASSERT_NE(found, scripts.end());
            EXPECT_TRUE(found->for_main_frame_only);
        }
    }

}
}
