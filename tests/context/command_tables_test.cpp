// The families' command tables, which both register the handlers and make the manifests: a name
// twice in one table would register one row and grant by the other.
#include "context/manifests.hpp"
#include "plugins/app/app_plugin.hpp"
#include "plugins/deep_link/deep_link_plugin.hpp"
#include "plugins/event/event_plugin.hpp"
#include "plugins/image/image_plugin.hpp"
#include "plugins/menu/menu_plugin.hpp"
#include "plugins/notification/notification_plugin.hpp"
#include "plugins/path/path_plugin.hpp"
#include "plugins/resources/resources_plugin.hpp"
#include "plugins/webview/webview_plugin.hpp"
#include "plugins/window/window_plugin.hpp"

#include <gtest/gtest.h>
#include <set>

namespace corvane {
namespace {

    TEST(CommandTables, NameEachCommandOnceAndGiveItsManifestTwoPermissionsEach)
    {
        // Each table is paired with the manifest key it produces. Tray and log have manifests but
        // no table here, so they are not checked.
        std::pair<std::string_view, std::span<const CommandSpec>> const families[] = {
            { "core:app", plugins::AppPlugin::commands() },
            { "core:event", event::EventPlugin::commands() },
            { "core:image", plugins::ImagePlugin::commands() },
            { "core:menu", plugins::MenuPlugin::commands() },
            { "core:path", plugins::PathPlugin::commands() },
            { "core:resources", plugins::ResourcesPlugin::commands() },
            { "core:webview", plugins::WebviewPlugin::commands() },
            { "core:window", plugins::WindowPlugin::commands() },
            { "deep-link", plugins::DeepLinkPlugin::commands() },
            { "notification", qdx::notification::NotificationPlugin::commands() },
        };
        auto const manifests = qdx::make_manifests();
        for (auto const& [key, table] : families) {
            std::set<std::string_view> names;
            for (auto const& command : table)
                EXPECT_TRUE(names.insert(command.name).second) << key << ": " << command.name;
            ASSERT_TRUE(manifests.contains(key)) << key;
            // A manifest holds an allow and a deny permission per command, so a table of n
            // distinct names must give 2n permissions. A repeated name would give the manifest
            // fewer than that.
            EXPECT_EQ(manifests.at(std::string(key)).permissions.size(), 2 * table.size()) << key;
        }
    }

}
}
