// The setters of the window and web view families, which this program's grants refuse: an
// application that granted them would get these effects. The grants here are the compiled-in
// ones plus the setters under test, for local pages of the window `main`.
#include "context/generated_context.hpp"
#include "tests/harness/headless_app.hpp"
#include "tests/harness/local_grants.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace corvane::plugins {
namespace {

    using runtime::WindowFlag;

    // Turns each command string into a std::string for test::with_local_grants, installs the
    // grants it returns as the context's runtime authority, and builds a headless app on that
    // context, so only these setters (plus the compiled-in grants) are allowed for the window's
    // local pages.
    test::HeadlessApp app_granting(std::initializer_list<std::string_view> commands)
    {
        auto context = qdx::make_context();
        auto granted = test::with_local_grants(
            context.runtime_authority, std::vector<std::string>(commands.begin(), commands.end()));
        context.runtime_authority = std::move(granted.value());
        return test::HeadlessApp::with_context(std::move(context));
    }

    TEST(WindowSetters, ChangeTheWindowThroughItsDispatcher)
    {
        auto app = app_granting({ "plugin:window|set_title", "plugin:window|set_size", "plugin:window|set_position",
            "plugin:window|set_resizable", "plugin:window|toggle_maximize", "plugin:window|set_theme" });
        auto const window = app.platform().window_ids().front();
        // The scale change is pumped before any setter runs, so Physical values in the cases are
        // converted at factor 2.0 rather than the window's initial scale.
        app.platform().change_scale_factor(window, 2.0);
        app.pump();

        struct Case {
            std::string_view command;
            Json args;
            std::string_view body;
        };
        // Cases run in order: the six valid calls first, each answering the JSON body "null", then
        // four malformed ones whose body is the argument error as a JSON string. Because they come
        // last, the final record also shows that a rejected call changes nothing; for example, the
        // title stays "Neu" after the set_title call that has no value.
        const Case cases[] = {
            { "set_title", { { "value", "Neu" } }, "null" },
            // Physical values are halved at scale 2; logical ones are taken as they are.
            { "set_size", { { "value", { { "Physical", { { "width", 1000 }, { "height", 500 } } } } } }, "null" },
            { "set_position", { { "value", { { "Logical", { { "x", 30.5 }, { "y", -4 } } } } } }, "null" },
            { "set_resizable", { { "value", false } }, "null" },
            { "toggle_maximize", Json::object(), "null" },
            { "set_theme", { { "value", "dark" } }, "null" },
            { "set_title", Json::object(),
                R"("invalid args `value` for command `set_title`: command set_title missing required key value")" },
            { "set_size", { { "value", { { "Inches", { { "width", 1 }, { "height", 1 } } } } } },
                R"("invalid args `value` for command `set_size`: unknown variant `Inches`, expected `Physical` or `Logical`")" },
            { "set_size", { { "value", { { "Logical", { { "width", 1 } } } } } },
                R"("invalid args `value` for command `set_size`: missing field `height`")" },
            { "set_theme", { { "value", "sepia" } },
                R"("invalid args `value` for command `set_theme`: unknown variant `sepia`, expected `light` or `dark`")" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(fmt::format("{} {}", c.command, c.args.dump()));
            EXPECT_EQ(app.invoke(fmt::format("plugin:window|{}", c.command), c.args).body, c.body);
        }
        // The invokes only dispatch their changes, so the app is pumped again before the platform
        // record is read.
        app.pump();
        auto const* record = app.platform().window(window);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->title, "Neu");
        // Physical 1000 x 500 at scale 2 becomes logical 500 x 250, while the Logical position
        // 30.5, -4 is stored unchanged.
        EXPECT_EQ(record->content_size, (runtime::LogicalSize { 500, 250 }));
        EXPECT_EQ(record->position, (runtime::LogicalPosition { 30.5, -4 }));
        EXPECT_FALSE(app.platform().flag(window, WindowFlag::Resizable).value());
        // A single toggle_maximize leaves the window maximized; this holds only if the window
        // starts out unmaximized.
        EXPECT_TRUE(app.platform().flag(window, WindowFlag::Maximized).value());
        EXPECT_EQ(app.platform().theme(window).value(), runtime::Theme::Dark);
    }

    TEST(WebviewSetters, ChangeTheWebviewThroughItsDispatcher)
    {
        auto app = app_granting({ "plugin:webview|set_webview_size", "plugin:webview|set_webview_position",
            "plugin:webview|set_webview_zoom", "plugin:webview|webview_hide" });
        app.platform().change_scale_factor(app.platform().window_ids().front(), 2.0);
        app.pump();
        // The commands run in the listed order. Physical 300 x 200 at scale 2 becomes logical 150
        // x 100, and the Logical position 5, 6 is kept as given, so the two combine into the
        // bounds checked below.
        for (auto const& [command, args] : std::initializer_list<std::pair<std::string_view, Json>> {
                 { "set_webview_size", { { "value", { { "Physical", { { "width", 300 }, { "height", 200 } } } } } } },
                 { "set_webview_position", { { "value", { { "Logical", { { "x", 5 }, { "y", 6 } } } } } } },
                 { "set_webview_zoom", { { "value", 1.25 } } },
                 { "webview_hide", { { "label", "main" } } },
             }) {
            SCOPED_TRACE(command);
            // Each setter that succeeds answers the JSON body "null", just as the window setters
            // do.
            EXPECT_EQ(app.invoke(fmt::format("plugin:webview|{}", command), args).body, "null");
        }
        app.pump();
        auto const* record = app.platform().webview(app.main_webview());
        ASSERT_NE(record, nullptr);
        // The size changed without moving the web view, then the position without resizing it.
        EXPECT_EQ(record->bounds, (runtime::LogicalRect { { 5, 6 }, { 150, 100 } }));
        EXPECT_EQ(record->zoom, 1.25);
        // The webview_hide call named the label "main", which is the web view read through
        // main_webview, so that view is the one expected to be hidden.
        EXPECT_FALSE(record->visible);
    }

}
}
