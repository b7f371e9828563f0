// End-to-end tests of the menus: QDX Desktop as it starts for real on GTK under Xvfb, its page
// served by the test. Besides the program's plugins and the harness's `e2e` report, the test-only
// plugin `menu_test` (granted to local pages of the window `main`) lets the page read the titles
// of the window's GTK menu bar (`menu_titles`), have an item of it clicked (`activate_menu_item`),
// have keys pressed through GTK (`press_key`), move the pointer (`warp_pointer`) and learn where
// the context menu on screen sits (`context_menu`), all through the backend's test hooks
// (tests/gui/gtk_test_hooks.hpp).
#include "core/app_manager.hpp"
#include "core/command_plugin.hpp"
#include "loopback/loopback_server.hpp"
#include "runtime/gtk/gtk_platform.hpp"
#include "tests/e2e/e2e_app.hpp"
#include "tests/e2e/e2e_pages.hpp"
#include "tests/gui/gtk_test_hooks.hpp"

#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string_view>

namespace corvane::test {
namespace {

    // Real pointer input through the compositor: a remote-desktop session of mutter on the
    // session bus (the compositor rig's private one). The session lives as long as this
    // connection does. Used on Wayland only, where no client may move the pointer or send input
    // of its own (on X11 the window's place under the window manager is unknown to the page, and
    // Xvfb has no compositor): start() answers false elsewhere.
    class CompositorPointer {
    public:
        ~CompositorPointer()
        {
            if (m_bus)
                g_object_unref(m_bus);
        }

        bool start()
        {
            if (!m_session.empty())
                return true;
            char const* backend = std::getenv("GDK_BACKEND");
            if (!backend || std::string_view(backend) != "wayland")
                return false;
            if (!m_bus)
                m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
            GVariant* created = m_bus ? call("/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop",
                                            "CreateSession", nullptr)
                                      : nullptr;
            if (!created)
                return false;
            char const* path = nullptr;
            g_variant_get(created, "(&o)", &path);
            std::string const session = path;
            g_variant_unref(created);
            GVariant* started = call(session, "org.gnome.Mutter.RemoteDesktop.Session", "Start", nullptr);
            if (!started) {
                // A session created but not started would otherwise stay with the compositor.
                if (GVariant* stopped = call(session, "org.gnome.Mutter.RemoteDesktop.Session", "Stop", nullptr))
                    g_variant_unref(stopped);
                return false;
            }
            g_variant_unref(started);
            m_session = session;
            return true;
        }

        bool move(double dx, double dy)
        {
            return session_call("NotifyPointerMotionRelative", g_variant_new("(dd)", dx, dy));
        }

        bool right_click()
        {
            constexpr std::int32_t button_right = 0x111;
            return session_call("NotifyPointerButton", g_variant_new("(ib)", button_right, TRUE))
                && session_call("NotifyPointerButton", g_variant_new("(ib)", button_right, FALSE));
        }

    private:
        GVariant* call(const std::string& path, const char* interface, const char* method, GVariant* arguments)
        {
            return g_dbus_connection_call_sync(m_bus, "org.gnome.Mutter.RemoteDesktop", path.c_str(), interface, method,
                arguments, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        }

        bool session_call(const char* method, GVariant* arguments)
        {
            if (m_session.empty()) {
                g_variant_unref(g_variant_ref_sink(arguments));
                return false;
            }
            GVariant* done = call(m_session, "org.gnome.Mutter.RemoteDesktop.Session", method, arguments);
            if (done)
                g_variant_unref(done);
            return done != nullptr;
        }

        GDBusConnection* m_bus { nullptr };
        std::string m_session;
    };

    class MenuTestPlugin final : public CommandPlugin {
    public:
        explicit MenuTestPlugin(runtime::gtk::GtkPlatform& platform)
            : CommandPlugin("menu_test")
        {
            runtime::gtk::GtkTestHooks const hooks(platform);
            add_command("menu_titles", [this, hooks](ipc::Invoke& invoke) {
                Json titles = Json::array();
                for (auto const& title : hooks.menu_bar_titles(main_window()))
                    titles.push_back(title);
                invoke.resolver.resolve(titles);
            });
            // A link of the shown About dialog followed, as its labels and website button do:
            // the dialog's "activate-link" signal. Answers whether a dialog was shown.
            add_command("follow_about_link", [](ipc::Invoke& invoke) {
                auto link = arguments(invoke).required<std::string>("link");
                if (!link)
                    return invoke.resolver.invoke_error(link.error());
                invoke.resolver.resolve(Json(runtime::gtk::GtkTestHooks::follow_about_link(*link)));
            });
            // A click on the item, as GTK delivers it: the item's "activate" signal.
            add_command("activate_menu_item", [this, hooks](ipc::Invoke& invoke) {
                auto path = arguments(invoke).required<std::vector<std::string>>("path");
                if (!path)
                    return invoke.resolver.invoke_error(path.error());
                invoke.resolver.resolve(Json(hooks.activate_menu_bar_item(main_window(), *path)));
            });
            // Pressed once the call is answered, from the loop, as a key from the window system
            // arrives: the page's call is not waiting on the key.
            add_command("press_key", [this, &platform, hooks](ipc::Invoke& invoke) {
                auto const args = arguments(invoke);
                auto key = args.required<std::string>("key");
                if (!key)
                    return invoke.resolver.invoke_error(key.error());
                bool const control = args.optional<bool>("control").value_or(std::nullopt).value_or(false);
                bool const shift = args.optional<bool>("shift").value_or(std::nullopt).value_or(false);
                invoke.resolver.resolve(Json(true));
                platform.post([hooks, window = main_window(), key = *key, control, shift] {
                    hooks.press_key(window, key, control, shift);
                });
            });
            add_command("warp_pointer", [this, hooks](ipc::Invoke& invoke) {
                auto const args = arguments(invoke);
                auto const x = args.required<double>("x");
                auto const y = args.required<double>("y");
                if (!x || !y)
                    return invoke.resolver.invoke_error(!x ? x.error() : y.error());
                invoke.resolver.resolve(Json(hooks.warp_pointer(main_window(), { *x, *y })));
            });
            // Moves the pointer by a distance through the compositor; answers false without one.
            add_command("move_pointer", [this](ipc::Invoke& invoke) {
                auto const args = arguments(invoke);
                auto const dx = args.required<double>("dx");
                auto const dy = args.required<double>("dy");
                if (!dx || !dy)
                    return invoke.resolver.invoke_error(!dx ? dx.error() : dy.error());
                invoke.resolver.resolve(Json(m_pointer.start() && m_pointer.move(*dx, *dy)));
            });
            add_command("right_click", [this](ipc::Invoke& invoke) {
                invoke.resolver.resolve(Json(m_pointer.start() && m_pointer.right_click()));
            });
            add_command("context_menu", [this, &platform, hooks](ipc::Invoke& invoke) {
                Json seen = Json::object();
                seen["place"] = nullptr;
                seen["pointer"] = nullptr;
                if (auto const place = hooks.context_menu_place(main_window()))
                    seen["place"] = Json { { "x", place->position.x }, { "y", place->position.y },
                        { "width", place->size.width }, { "height", place->size.height } };
                if (auto const pointer = hooks.pointer_in_content(main_window()))
                    seen["pointer"] = Json { { "x", pointer->x }, { "y", pointer->y } };
                auto const content = platform.content_size(main_window());
                seen["content"] = content ? Json { { "width", content->width }, { "height", content->height } } : Json(nullptr);
                invoke.resolver.resolve(seen);
            });
        }

    private:
        CompositorPointer m_pointer;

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
                    runtime::gtk::GtkTestHooks(gtk).set_uri_launcher([opened](const std::string& link) { opened->push_back(link); });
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

    // What this process wrote to standard error besides its own lines: GLib's, GDK's and GTK's
    // warnings and criticals. The web engine's processes share the descriptor; theirs are the
    // engine's business (in a private session bus they miss the desktop portal, say).
    std::vector<std::string> toolkit_complaints(const std::string& standard_error)
    {
        std::vector<std::string> found;
        std::istringstream lines(standard_error);
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("(WebKit"))
                continue;
            for (char const* source : { "Gtk-", "Gdk-", "GLib-", "GLib:", "GLib-GObject-" }) {
                if (line.find(source) != std::string::npos) {
                    found.push_back(line);
                    break;
                }
            }
        }
        return found;
    }

    std::vector<std::string> const menu_test_commands { "plugin:menu_test|press_key", "plugin:menu_test|warp_pointer",
        "plugin:menu_test|context_menu", "plugin:menu_test|move_pointer", "plugin:menu_test|right_click" };

    E2eOutcome run_menu_page(const LoopbackServer& server, const std::string& page)
    {
        return run_e2e_app({ .app_url = server.url(page),
            .deadline = std::chrono::seconds(60),
            .capture_standard_error = true,
            .extra_plugin = [](runtime::gtk::GtkPlatform& gtk) { return std::make_unique<MenuTestPlugin>(gtk); },
            .extra_granted_commands = menu_test_commands });
    }

    // The default menu's accelerators act only on keys the page leaves: the page sees Ctrl+Z and
    // Ctrl+Q first, and one it stops stays its own.
    TEST(MenuShortcuts, APageThatHandlesCtrlZKeepsItAndTheEditorUndoesOtherwise)
    {
        LoopbackServer server(pages_on_both_roads());
        ASSERT_TRUE(server.ready());
        auto const outcome = run_menu_page(server, "/menu_keys.html?keep=undo");
        ASSERT_TRUE(page_reported(outcome));
        auto const& result = (*outcome.report)["result"];
        EXPECT_EQ(result["seen"], Json::parse(R"(["z", "z"])"));
        // The menu's undo did not run on the key the page stopped.
        EXPECT_EQ(result["kept"], "typed");
        // A key the page leaves still edits.
        EXPECT_EQ(result["undone"], "");
        EXPECT_THAT(toolkit_complaints(outcome.standard_error), testing::IsEmpty());
    }

    TEST(MenuShortcuts, CtrlQQuitsUnlessThePageStopsIt)
    {
        LoopbackServer server(pages_on_both_roads());
        ASSERT_TRUE(server.ready());
        {
            SCOPED_TRACE("the page stops Ctrl+Q");
            auto const outcome = run_menu_page(server, "/menu_keys.html?keep=quit");
            ASSERT_TRUE(page_reported(outcome));
            EXPECT_EQ((*outcome.report)["result"]["seen"], Json::parse(R"(["q"])"));
        }
        {
            SCOPED_TRACE("the page leaves Ctrl+Q");
            auto const outcome = run_menu_page(server, "/menu_keys.html?keep=none");
            ASSERT_TRUE(outcome.failure.empty()) << outcome.failure;
            EXPECT_FALSE(outcome.timed_out) << "the application did not quit";
            EXPECT_FALSE(outcome.report) << "the page reported: " << outcome.report->dump();
            EXPECT_THAT(toolkit_complaints(outcome.standard_error), testing::IsEmpty());
        }
    }

    // popup with `at` places the menu at that point of the page (under the menu bar); without it,
    // at the pointer when it is over the window, otherwise in the middle of the page. Either way
    // a menu is on screen and the toolkit has nothing to complain about.
    TEST(ContextMenus, ShowAtThePointAskedOrAtThePointer)
    {
        LoopbackServer server(pages_on_both_roads());
        ASSERT_TRUE(server.ready());
        auto const outcome = run_menu_page(server, "/menu_popup.html");
        ASSERT_TRUE(page_reported(outcome));
        auto const& result = (*outcome.report)["result"];
        SCOPED_TRACE(result.dump());

        auto const& at_point = result["atPoint"]["place"];
        ASSERT_TRUE(at_point.is_object()) << "no menu on screen for popup at a point";
        EXPECT_EQ(result["atPoint"]["stays"], true);
        // The menu's top-left corner at the point, give or take the margin the theme draws
        // around a menu on a compositing display (up to 6 pixels here): far less than the bar.
        EXPECT_NEAR(at_point["x"].get<double>(), 120, 8);
        EXPECT_NEAR(at_point["y"].get<double>(), 80, 8);

        auto const& at_pointer = result["atPointer"];
        ASSERT_TRUE(at_pointer["place"].is_object()) << "no menu on screen for popup at the pointer";
        EXPECT_EQ(at_pointer["stays"], true);
        auto const& place = at_pointer["place"];
        // Where the pointer could be warped into the window (X11), the menu must be the one at
        // the pointer: were the pointer's place lost, both sides would fall to the centred case.
        if (result["warped"] == true) {
            ASSERT_TRUE(at_pointer["pointer"].is_object()) << "the pointer was warped into the window but not seen there";
        }
        if (at_pointer["pointer"].is_object()) {
            EXPECT_NEAR(place["x"].get<double>(), at_pointer["pointer"]["x"].get<double>() + 1, 8);
            EXPECT_NEAR(place["y"].get<double>(), at_pointer["pointer"]["y"].get<double>() + 1, 8);
        } else {
            // No pointer over the window: centred on the page.
            auto const& content = at_pointer["content"];
            EXPECT_NEAR(place["x"].get<double>() + place["width"].get<double>() / 2, content["width"].get<double>() / 2, 8);
            EXPECT_NEAR(place["y"].get<double>() + place["height"].get<double>() / 2, content["height"].get<double>() / 2, 8);
        }
        EXPECT_THAT(toolkit_complaints(outcome.standard_error), testing::IsEmpty());
    }

    // Where the compositor gives real input (the rig): a right-click through it on the page, whose
    // contextmenu handler asks for the menu without a point; the menu shows at the pointer and
    // the compositor keeps it up (the popup's grab takes the click's serial).
    TEST(ContextMenus, ARealRightClickShowsThePagesMenuAtThePointer)
    {
        LoopbackServer server(pages_on_both_roads());
        ASSERT_TRUE(server.ready());
        auto const outcome = run_menu_page(server, "/menu_right_click.html");
        ASSERT_TRUE(page_reported(outcome));
        auto const& result = (*outcome.report)["result"];
        SCOPED_TRACE(result.dump());
        if (result["moved"] != true)
            GTEST_SKIP() << "no compositor to send real input through (run inside the compositor rig, on Wayland)";
        ASSERT_TRUE(result["pointer"].is_object()) << "the pointer did not reach the page";
        EXPECT_EQ(result["heard"], true) << "the page heard no contextmenu";
        auto const& seen = result["menu"];
        ASSERT_TRUE(seen["place"].is_object()) << "no menu on screen";
        EXPECT_EQ(seen["stays"], true);
        EXPECT_NEAR(seen["place"]["x"].get<double>(), result["pointer"]["x"].get<double>() + 1, 8);
        EXPECT_NEAR(seen["place"]["y"].get<double>(), result["pointer"]["y"].get<double>() + 1, 8);
        EXPECT_THAT(toolkit_complaints(outcome.standard_error), testing::IsEmpty());
    }

}
}
