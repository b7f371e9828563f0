// End-to-end tests of the menus: QDX Desktop as it starts for real on GTK under Xvfb, its page
// served by the test. Besides the program's plugins and the harness's `e2e` report, the test-only
// plugin `menu_test` (granted to local pages of the window `main`) lets the page read the titles
// of the window's GTK menu bar (`menu_titles`) and have an item of it clicked
// (`activate_menu_item`).
#include "core/app_manager.hpp"
#include "core/command_plugin.hpp"
#include "runtime/gtk/gtk_platform.hpp"
#include "tests/e2e/e2e_app.hpp"
#include "tests/e2e/e2e_pages.hpp"
#include "tests/gui/loopback_server.hpp"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

    class MenuTestPlugin final : public CommandPlugin {
    public:
        explicit MenuTestPlugin(runtime::gtk::GtkPlatform& platform)
            : CommandPlugin("menu_test")
        {
            add_command("menu_titles", [this, &platform](ipc::Invoke& invoke) {
                Json titles = Json::array();
                for (auto const& title : platform.menu_bar_titles(main_window()))
                    titles.push_back(title);
                invoke.resolver.resolve(titles);
            });
            // A link of the shown About dialog followed, as its labels and website button do:
            // the dialog's "activate-link" signal. Answers whether a dialog was shown.
            add_command("follow_about_link", [&platform](ipc::Invoke& invoke) {
                auto link = arguments(invoke).required<std::string>("link");
                if (!link)
                    return invoke.resolver.invoke_error(link.error());
                invoke.resolver.resolve(Json(platform.follow_about_link(*link)));
            });
            // A click on the item, as GTK delivers it: the item's "activate" signal.
            add_command("activate_menu_item", [this, &platform](ipc::Invoke& invoke) {
                auto path = arguments(invoke).required<std::vector<std::string>>("path");
                if (!path)
                    return invoke.resolver.invoke_error(path.error());
                invoke.resolver.resolve(Json(platform.activate_menu_bar_item(main_window(), *path)));
            });
        }

    private:
        runtime::WindowId main_window() const
        {
            auto const window = app().manager().window("main");
            return window ? window->dispatcher().id() : runtime::WindowId {};
        }
    };

    TEST(Menus, AboutDialogLinksOpenOnlyWebAddressesInTheDefaultHandler)
    {
        LoopbackServer server(pages_on_both_roads());
        ASSERT_TRUE(server.ready());
        auto opened = std::make_shared<std::vector<std::string>>();
        auto const outcome = run_e2e_app({ .app_url = server.url("/menu_about.html"),
            .deadline = std::chrono::seconds(60),
            .extra_plugin =
                [opened](runtime::gtk::GtkPlatform& gtk) {
                    gtk.set_uri_launcher([opened](const std::string& link) { opened->push_back(link); });
                    return std::make_unique<MenuTestPlugin>(gtk);
                },
            .extra_granted_commands = { "plugin:menu_test|activate_menu_item", "plugin:menu_test|follow_about_link" } });
        ASSERT_TRUE(page_reported(outcome));
        auto const& result = (*outcome.report)["result"];
        EXPECT_EQ(result["clicked"], true);
        EXPECT_EQ(result["followed"], Json(std::vector<bool>(8, true)));
        EXPECT_EQ(*opened,
            (std::vector<std::string> { "https://127.0.0.1/Upper", "http://127.0.0.1/license", "https://127.0.0.1/author" }));
    }

    TEST(Menus, WindowMenuBarAndACheckItemClickedThroughGtk)
    {
        LoopbackServer server(pages_on_both_roads());
        ASSERT_TRUE(server.ready());
        auto const outcome = run_e2e_app({ .app_url = server.url("/menu_window.html"),
            .deadline = std::chrono::seconds(60),
            .extra_plugin = [](runtime::gtk::GtkPlatform& gtk) { return std::make_unique<MenuTestPlugin>(gtk); },
            .extra_granted_commands = { "plugin:menu_test|menu_titles", "plugin:menu_test|activate_menu_item" } });
        ASSERT_TRUE(outcome.failure.empty()) << outcome.failure;
        ASSERT_FALSE(outcome.timed_out) << "no report before the deadline";
        ASSERT_TRUE(outcome.report);
        auto const& result = (*outcome.report)["result"];
        ASSERT_FALSE(result.contains("exception")) << result.dump();

        // The default menu bar, left to right.
        EXPECT_EQ(result["defaultTitles"], Json::parse(R"(["QDX Desktop", "File", "Edit", "View", "Window", "Help"])"));
        auto const& items = result["defaultItems"];
        ASSERT_EQ(items.size(), 6U);
        for (auto const& item : items)
            EXPECT_EQ(item[2], "Submenu");
        EXPECT_EQ(items[4][1], "__corvane_window_menu__");
        EXPECT_EQ(items[5][1], "__corvane_help_menu__");

        // The window showed the application menu before its own.
        EXPECT_EQ(result["previous"].size(), 2U);
        EXPECT_EQ(result["titles"], Json::parse(R"(["Test"])"));
        EXPECT_EQ(result["clicked"], true);
        EXPECT_EQ(result["heardId"], result["checkId"]);
        EXPECT_EQ(result["checked"], true);
    }

}
}
