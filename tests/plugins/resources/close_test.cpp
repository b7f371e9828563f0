// `close` from the main page: an id is looked for in the web view's table, then the window's,
// then the application's; an unknown id is the resource-id error. And the `tray` family, which
// the grants allow but no plugin serves.
#include "core/window.hpp"
#include "tests/plugins/plugin_app.hpp"

#include <gtest/gtest.h>

namespace corvane::plugins {

namespace {

    struct Thing : Resource { };

    TEST(ResourcesClose, SearchesTheWebViewThenTheWindowThenTheApplication)
    {
        plugin_test::PluginApp app;
        auto& manager = app.handle().manager();
        auto const window = manager.window("main");
        ASSERT_TRUE(window);
        struct Case {
            std::string_view table;
            ResourceTable& resources;
        };
        const Case cases[] = {
            { "web view", app.main_webview().resources() },
            { "window", window->resources() },
            { "application", manager.resources() },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.table);
            auto const thing = std::make_shared<Thing>();
            auto const rid = c.resources.add(thing);
            auto const closed = app.invoke("plugin:resources|close", Json { { "rid", rid } });
            EXPECT_TRUE(closed.ok);
            EXPECT_EQ(closed.body, "null");
            EXPECT_FALSE(c.resources.get<Thing>(rid));
            // The table's reference is gone; ours keeps the object alive.
            EXPECT_EQ(thing.use_count(), 1);
        }
    }

    TEST(ResourcesClose, UnknownIdsAndBadArgumentsFail)
    {
        plugin_test::PluginApp app;
        struct Case {
            Json args;
            std::string_view error;
        };
        const Case cases[] = {
            { Json { { "rid", 123 } }, "The resource id 123 is invalid." },
            { Json::object(), "invalid args `rid` for command `close`: command close missing required key rid" },
            { Json { { "rid", -5 } },
                "invalid args `rid` for command `close`: invalid value: integer `-5`, expected u32" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.args.dump());
            auto const answer = app.invoke("plugin:resources|close", c.args);
            EXPECT_FALSE(answer.ok);
            EXPECT_EQ(Json::parse(answer.body), Json(c.error));
        }
    }

    TEST(Tray, GrantedCommandsMeetNoPlugin)
    {
        plugin_test::PluginApp app;
        for (std::string_view command : { "new", "set_icon", "remove_by_id" }) {
            SCOPED_TRACE(command);
            auto const answer = app.invoke(fmt::format("plugin:tray|{}", command), Json { { "rid", 1 } });
            EXPECT_FALSE(answer.ok);
            EXPECT_EQ(answer.body, R"("plugin tray not found")");
        }
    }

}

}
