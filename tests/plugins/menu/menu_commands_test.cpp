// The menu commands as the main page sees them, on the headless backend: answers, order of
// items, the default menu, the errors, activations through the backend (menu events over the
// item's channel, check items switching, predefined items doing their action and nothing else)
// and the menu-event listeners.
#include "plugins/image/image.hpp"
#include "plugins/menu/menu_manager.hpp"
#include "tests/plugins/plugin_app.hpp"

#include <gtest/gtest.h>

namespace corvane::plugins {

namespace {

    // Each test gets a fresh PluginApp with the main window and the default menu.
    class MenuCommands : public ::testing::Test {
    protected:
        // An empty body is read as JSON null, so commands that answer nothing still parse.
        Json ok(std::string_view command, Json args = Json::object())
        {
            auto const answer = app.invoke(fmt::format("plugin:menu|{}", command), std::move(args));
            EXPECT_TRUE(answer.answered);
            EXPECT_TRUE(answer.ok) << command << ": " << answer.body;
            return Json::parse(answer.body.empty() ? "null" : answer.body);
        }

        // Expects a refusal and answers its text, which comes as a JSON string.
        std::string error(std::string_view command, Json args)
        {
            auto const answer = app.invoke(fmt::format("plugin:menu|{}", command), std::move(args));
            EXPECT_TRUE(answer.answered);
            EXPECT_FALSE(answer.ok) << command << ": " << answer.body;
            return Json::parse(answer.body).get<std::string>();
        }

        // A new object: answers [rid, id].
        Json make(std::string_view kind, Json options, int channel = 9)
        {
            return ok("new",
                { { "kind", kind }, { "options", std::move(options) },
                    { "handler", fmt::format("__CHANNEL__:{}", channel) } });
        }

        // items answers [rid, id, kind] triples, and each item's text is then asked for with its
        // own rid and kind.
        std::vector<std::string> texts(const Json& pair, std::string_view kind = "Menu")
        {
            std::vector<std::string> out;
            for (auto const& item : ok("items", { { "rid", pair[0] }, { "kind", kind } }))
                out.push_back(ok("text", { { "rid", item[0] }, { "kind", item[2] } }).get<std::string>());
            return out;
        }

        // Answers a default id when the main window is missing, after the EXPECT has already
        // failed the test.
        runtime::WindowId main_window()
        {
            auto const window = app.handle().manager().window("main");
            EXPECT_TRUE(window);
            return window ? window->dispatcher().id() : runtime::WindowId {};
        }

        // Pumps first, so menu changes the commands queued reach the backend's window record
        // before it is read.
        const runtime::MenuSnapshot& shown_menu()
        {
            app.platform.pump_until_idle();
            auto const* record = app.platform.window(main_window());
            EXPECT_TRUE(record && record->menu);
            return *record->menu;
        }

        // Depth-first and in order: the first item with that text wins, children before later
        // siblings. Separators have empty text.
        static const runtime::MenuItemSnapshot* find(
            const std::vector<runtime::MenuItemSnapshot>& items, std::string_view text)
        {
            for (auto const& item : items) {
                if (item.text == text)
                    return &item;
                if (auto const* found = find(item.children, text))
                    return found;
            }
            return nullptr;
        }

        // The handle comes from the snapshot the backend shows; the pump afterwards lets the
        // activation reach the menu handlers and the page.
        void activate(std::string_view text)
        {
            auto const* item = find(shown_menu().items, text);
            ASSERT_NE(item, nullptr) << text;
            app.platform.activate_menu_item(main_window(), item->handle);
            app.platform.pump_until_idle();
        }

        // A menu event reaches the page as runCallback on the item's channel with the item id as
        // message; the text is matched up to that id only.
        bool page_heard(int channel, std::string_view id)
        {
            auto const expected = fmt::format("runCallback({}, {{ message: \"{}\"", channel, id);
            for (auto const& script : app.evaluated_scripts()) {
                if (script.find(expected) != std::string::npos)
                    return true;
            }
            return false;
        }

        plugin_test::PluginApp app;
    };

    // The default bar: six submenus, with separators showing as empty texts in the application
    // submenu, Close Window on Control+W, and an empty Help submenu at index 5.
    TEST_F(MenuCommands, TheWindowShowsTheDefaultMenu)
    {
        std::vector<std::string> titles;
        for (auto const& item : shown_menu().items)
            titles.push_back(item.text);
        EXPECT_EQ(titles, (std::vector<std::string> { "QDX Desktop", "File", "Edit", "View", "Window", "Help" }));
        std::vector<std::string> application;
        for (auto const& item : shown_menu().items[0].children)
            application.push_back(item.text);
        EXPECT_EQ(application,
            (std::vector<std::string> {
                "About QDX Desktop", "", "Services", "", "Hide QDX Desktop", "Hide Others", "", "Quit QDX Desktop" }));
        auto const* close = find(shown_menu().items, "Close Window");
        ASSERT_NE(close, nullptr);
        EXPECT_EQ(close->accelerator, (runtime::Accelerator { .control = true, .key = "w" }));
        EXPECT_TRUE(shown_menu().items[5].children.empty());
    }

    // An item made without an id gets a numeric one, as stoul shows. The Top submenu is made
    // inline inside the menu's options, holding the two existing items by [rid, kind].
    TEST_F(MenuCommands, ActivatedItemSendsItsIdOverItsChannelAndCheckItemsSwitch)
    {
        auto const plain = make("MenuItem", { { "text", "Plain" } }, 11);
        auto const check = make("Check",
            { {
                  "text",
                  "Check",
              },
                { "checked", false } },
            12);
        auto const plain_id = plain[1].get<std::string>();
        EXPECT_NO_THROW((void)std::stoul(plain_id));
        auto const menu = make("Menu",
            { { "items",
                Json::array({ { { "text", "Top" },
                    { "items",
                        Json::array(
                            { Json::array({ plain[0], "MenuItem" }), Json::array({ check[0], "Check" }) }) } } }) } });
        // set_as_window_menu answers a two-element JSON value.
        EXPECT_EQ(ok("set_as_window_menu", { { "rid", menu[0] } }).size(), 2U);

        activate("Plain");
        EXPECT_TRUE(page_heard(11, plain_id));
        activate("Check");
        EXPECT_TRUE(page_heard(12, check[1].get<std::string>()));
        // Activating a check item switches it both in the command's answer and in what the window
        // shows.
        EXPECT_EQ(ok("is_checked", { { "rid", check[0] } }), true);
        EXPECT_TRUE(find(shown_menu().items, "Check")->checked);
    }

    // The counting listener must stay at zero: predefined items do their own action and send no
    // menu event.
    TEST_F(MenuCommands, PredefinedItemsActAndSendNoEvent)
    {
        int heard = 0;
        MenuManager::of(app.handle().manager().state())->on_menu_event([&](const AppHandle&, const auto&) { ++heard; });
        activate("Copy");
        activate("Select All");
        ASSERT_EQ(app.platform.editing_commands().size(), 2U);
        EXPECT_EQ(app.platform.editing_commands()[0].second, runtime::EditingCommand::Copy);
        EXPECT_EQ(app.platform.editing_commands()[1].second, runtime::EditingCommand::SelectAll);
        activate("About QDX Desktop");
        ASSERT_EQ(app.platform.about_dialogs().size(), 1U);
        EXPECT_EQ(app.platform.about_dialogs()[0].name, "QDX Desktop");
        // The about dialog gets the program's name and version.
        EXPECT_EQ(app.platform.about_dialogs()[0].version, "0.1.5");
        // Hiding minimizes, so the window stays in the dock (a minimized window reads as not
        // visible); a later launch brings it back.
        activate("Hide QDX Desktop");
        EXPECT_EQ(app.platform.flag(main_window(), runtime::WindowFlag::Minimized), true);
        EXPECT_EQ(app.platform.flag(main_window(), runtime::WindowFlag::Visible), false);
        // The reopen token is passed on when the window is presented again.
        app.platform.reopen("launch-token");
        app.platform.pump_until_idle();
        EXPECT_EQ(app.platform.flag(main_window(), runtime::WindowFlag::Minimized), false);
        EXPECT_EQ(app.platform.flag(main_window(), runtime::WindowFlag::Visible), true);
        EXPECT_EQ(app.platform.presented(),
            (std::vector<std::pair<runtime::WindowId, std::string>> { { main_window(), "launch-token" } }));
        activate("Minimize");
        EXPECT_EQ(app.platform.flag(main_window(), runtime::WindowFlag::Minimized), true);
        activate("Quit QDX Desktop");
        EXPECT_EQ(heard, 0);
        // Quit ends the run with exit code 0.
        EXPECT_EQ(app.platform.exit_code(), 0);
    }

    // The application listener hears first, then the listener of the window the menu is on; the
    // listener for the window label "gone" is never called, as no such window exists.
    TEST_F(MenuCommands, MenuListenersHearActivationsOfLiveWindowsOnly)
    {
        auto menus = MenuManager::of(app.handle().manager().state());
        std::vector<std::string> heard;
        menus->on_menu_event(
            [&](const AppHandle&, const runtime::run_event::MenuEvent& event) { heard.push_back("app " + event.id); });
        menus->on_window_menu_event(
            "main", [&](const Window& window, const auto& event) { heard.push_back(window.label() + " " + event.id); });
        menus->on_window_menu_event("gone", [&](const Window&, const auto&) { heard.push_back("gone"); });
        auto const item = make("MenuItem", { { "text", "Hello" }, { "id", "hello" } });
        auto const menu = make("Menu", { { "items", Json::array({ Json::array({ item[0], "MenuItem" }) }) } });
        ok("set_as_window_menu", { { "rid", menu[0] } });
        activate("Hello");
        EXPECT_EQ(heard, (std::vector<std::string> { "app hello", "main hello" }));
    }

    // {"item": "Copy"} makes a predefined item inline, while [rid, "Check"] reuses the existing
    // check item.
    TEST_F(MenuCommands, NewMenuAppendsItsItemsInOrder)
    {
        auto const check = make("Check", { { "text", "Dark" }, { "checked", true } });
        auto const menu = make(
            "Menu", { { "items", Json::array({ { { "item", "Copy" } }, Json::array({ check[0], "Check" }) }) } });
        auto const items = ok("items", { { "rid", menu[0] }, { "kind", "Menu" } });
        ASSERT_EQ(items.size(), 2U);
        EXPECT_EQ(items[0][2], "Predefined");
        EXPECT_EQ(items[1][2], "Check");
        EXPECT_EQ(items[1][1], check[1]);
        // A new rid for an object the page already holds.
        EXPECT_NE(items[1][0], check[0]);
        EXPECT_EQ(ok("text", { { "rid", items[0][0] }, { "kind", "Predefined" } }), "Copy");
    }

    // prepend of [A, B] gives B, A: each item goes in front of the one before, so the list comes
    // out reversed. insert at 1 puts [C, D] after B in the given order.
    TEST_F(MenuCommands, PrependAndInsertKeepTheGivenOrder)
    {
        auto const menu = make("Menu", nullptr);
        auto const submenu = make(
            "Submenu", { { "text", "Sub" }, { "items", Json::array({ { { "text", "x" } }, { { "text", "y" } } }) } });
        ok("prepend",
            { { "rid", submenu[0] }, { "kind", "Submenu" },
                { "items", Json::array({ { { "text", "A" } }, { { "text", "B" } } }) } });
        EXPECT_EQ(texts(submenu, "Submenu"), (std::vector<std::string> { "B", "A", "x", "y" }));
        ok("insert",
            { { "rid", submenu[0] }, { "kind", "Submenu" }, { "position", 1 },
                { "items", Json::array({ { { "text", "C" } }, { { "text", "D" } } }) } });
        EXPECT_EQ(texts(submenu, "Submenu"), (std::vector<std::string> { "B", "C", "D", "A", "x", "y" }));
        ok("append",
            { { "rid", menu[0] }, { "kind", "Menu" },
                { "items", Json::array({ Json::array({ submenu[0], "Submenu" }), { { "text", "E" } } }) } });
        EXPECT_EQ(texts(menu), (std::vector<std::string> { "Sub", "E" }));

        // remove_at answers the removed item's triple (here B, at index 0); a position past the
        // end answers null and removes nothing.
        auto const removed = ok("remove_at", { { "rid", submenu[0] }, { "kind", "Submenu" }, { "position", 0 } });
        EXPECT_EQ(ok("text", { { "rid", removed[0] }, { "kind", removed[2] } }), "B");
        EXPECT_EQ(ok("remove_at", { { "rid", submenu[0] }, { "kind", "Submenu" }, { "position", 99 } }), nullptr);
        auto const e = ok("items", { { "rid", menu[0] }, { "kind", "Menu" } })[1];
        ok("remove", { { "rid", menu[0] }, { "kind", "Menu" }, { "item", Json::array({ e[0], "MenuItem" }) } });
        EXPECT_EQ(texts(menu), (std::vector<std::string> { "Sub" }));
        // get with an id that no item has answers null, not an error.
        EXPECT_EQ(ok("get", { { "rid", submenu[0] }, { "kind", "Submenu" }, { "id", "nope" } }), nullptr);
    }

    // Two listings of the same default menu give the same ids but different rids; the window and
    // help submenus are the last two, with fixed ids.
    TEST_F(MenuCommands, DefaultMenuHasSixSubmenusWithTheFixedIdsLast)
    {
        auto const menu = ok("create_default");
        auto const first = ok("items", { { "rid", menu[0] }, { "kind", "Menu" } });
        auto const second = ok("items", { { "rid", menu[0] }, { "kind", "Menu" } });
        ASSERT_EQ(first.size(), 6U);
        for (std::size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(first[i][2], "Submenu");
            EXPECT_EQ(first[i][1], second[i][1]);
            EXPECT_NE(first[i][0], second[i][0]);
        }
        EXPECT_EQ(first[4][1], "__corvane_window_menu__");
        EXPECT_EQ(first[5][1], "__corvane_help_menu__");
    }

    // The previous menu answered here is the default one, with its six submenus.
    TEST_F(MenuCommands, SetAsAppMenuAnswersThePreviousOne)
    {
        auto const menu
            = make("Menu", { { "items", Json::array({ { { "text", "Only" }, { "items", Json::array() } } }) } });
        auto const previous = ok("set_as_app_menu", { { "rid", menu[0] } });
        ASSERT_EQ(previous.size(), 2U);
        EXPECT_EQ(ok("items", { { "rid", previous[0] }, { "kind", "Menu" } }).size(), 6U);
        // The window had no menu of its own, so it follows the application menu.
        ASSERT_EQ(shown_menu().items.size(), 1U);
        EXPECT_EQ(shown_menu().items[0].text, "Only");
        // Setting the same menu again answers that menu itself as the previous one.
        EXPECT_EQ(ok("set_as_app_menu", { { "rid", menu[0] } })[1], menu[1]);
    }

    // The backend shows the text without the "&" marker ("Go &home" becomes "Go home"), the icon
    // name Home as "go-home" and CmdOrCtrl+H as Control+h.
    TEST_F(MenuCommands, SettersChangeWhatTheWindowShows)
    {
        auto const item = make("Icon", { { "text", "Go" }, { "icon", "Home" } });
        auto const menu = make("Menu",
            { { "items",
                Json::array(
                    { { { "text", "M" }, { "items", Json::array({ Json::array({ item[0], "Icon" }) }) } } }) } });
        ok("set_as_window_menu", { { "rid", menu[0] }, { "window", "main" } });
        ok("set_text", { { "rid", item[0] }, { "kind", "Icon" }, { "text", "Go &home" } });
        ok("set_enabled", { { "rid", item[0] }, { "kind", "Icon" }, { "enabled", false } });
        ok("set_accelerator", { { "rid", item[0] }, { "kind", "Icon" }, { "accelerator", "CmdOrCtrl+H" } });
        auto const* shown = find(shown_menu().items, "Go home");
        ASSERT_NE(shown, nullptr);
        EXPECT_FALSE(shown->enabled);
        EXPECT_EQ(shown->icon, (runtime::MenuIcon { .name = "go-home" }));
        EXPECT_EQ(shown->accelerator, (runtime::Accelerator { .control = true, .key = "h" }));
        EXPECT_EQ(ok("is_enabled", { { "rid", item[0] }, { "kind", "Icon" } }), false);

        auto image = std::make_shared<Image>();
        image->rgba = { 1, 2, 3, 4 };
        image->width = 1;
        image->height = 1;
        auto const image_rid = app.main_webview().resources().add(image);
        // An image rid from the page's own table becomes the item's icon, with its bytes and
        // sizes; null clears the icon, and null clears the accelerator too.
        ok("set_icon", { { "rid", item[0] }, { "kind", "Icon" }, { "icon", image_rid } });
        EXPECT_EQ(find(shown_menu().items, "Go home")->icon,
            (runtime::MenuIcon { .image = { .rgba = { 1, 2, 3, 4 }, .width = 1, .height = 1 } }));
        ok("set_icon", { { "rid", item[0] }, { "kind", "Icon" }, { "icon", nullptr } });
        EXPECT_EQ(find(shown_menu().items, "Go home")->icon, std::nullopt);
        ok("set_accelerator", { { "rid", item[0] }, { "kind", "Icon" }, { "accelerator", nullptr } });
        EXPECT_EQ(find(shown_menu().items, "Go home")->accelerator, std::nullopt);
    }

    // Every bad call is answered with an error text and leaves the program running.
    TEST_F(MenuCommands, ErrorsAreAnswersNeverCrashes)
    {
        auto image = std::make_shared<Image>();
        image->width = 1;
        image->height = 1;
        auto const image_rid = app.main_webview().resources().add(image);
        auto const item = make("MenuItem", { { "text", "x" } });
        auto const submenu = make("Submenu", { { "text", "s" } });
        auto const menu = make("Menu", nullptr);
        auto const rid = [](const Json& pair) { return pair[0].get<ResourceId>(); };
        struct Case {
            std::string_view command;
            Json args;
            std::string expected;
        };
        // An object is found only by its rid together with the right kind: an image asked for as a
        // MenuItem, a MenuItem asked for as a Check, and, for commands that take no kind, a
        // MenuItem for is_checked or a Submenu for set_as_app_menu, all read as invalid ids. A
        // command on a kind that lacks it gets "unexpected menu item kind".
        const Case cases[] = {
            { "text", { { "rid", image_rid }, { "kind", "MenuItem" } },
                fmt::format("The resource id {} is invalid.", image_rid) },
            { "text", { { "rid", rid(item) }, { "kind", "Check" } },
                fmt::format("The resource id {} is invalid.", rid(item)) },
            { "items", { { "rid", rid(item) }, { "kind", "MenuItem" } }, "unexpected menu item kind" },
            { "text", { { "rid", rid(menu) }, { "kind", "Menu" } }, "unexpected menu item kind" },
            { "set_enabled", { { "rid", rid(item) }, { "kind", "Predefined" }, { "enabled", true } },
                "unexpected menu item kind" },
            { "set_accelerator", { { "rid", rid(submenu) }, { "kind", "Submenu" }, { "accelerator", "A" } },
                "unexpected menu item kind" },
            { "set_icon", { { "rid", rid(item) }, { "kind", "MenuItem" }, { "icon", "Add" } },
                "unexpected menu item kind" },
            { "set_accelerator", { { "rid", rid(item) }, { "kind", "MenuItem" }, { "accelerator", "Ctrl+Nope" } },
                R"(menu error: invalid accelerator "Ctrl+Nope": unknown key "Nope")" },
            { "append", { { "rid", rid(menu) }, { "kind", "Menu" }, { "items", Json::array({ 5 }) } },
                "invalid args `items` for command `append`: data did not match any variant of untagged enum "
                "MenuItemPayloadKind" },
            { "append",
                { { "rid", rid(menu) }, { "kind", "Menu" },
                    { "items", Json::array({ Json::array({ rid(menu), "Menu" }) }) } },
                "menu error: a menu cannot be an item of another menu" },
            { "append",
                { { "rid", rid(submenu) }, { "kind", "Submenu" },
                    { "items", Json::array({ Json::array({ rid(submenu), "Submenu" }) }) } },
                "menu error: a submenu cannot be an item of itself" },
            { "new", { { "kind", "Predefined" }, { "options", nullptr }, { "handler", "__CHANNEL__:1" } },
                "menu error: a predefined menu item needs `item` in its options" },
            { "new", { { "kind", "Thing" }, { "options", nullptr }, { "handler", "__CHANNEL__:1" } },
                "invalid args `kind` for command `new`: unknown variant `Thing`, expected one of `Menu`, `MenuItem`, "
                "`Predefined`, `Submenu`, `Check`, `Icon`" },
            { "new",
                { { "kind", "Icon" }, { "options", { { "icon", "/tmp/x.png" } } }, { "handler", "__CHANNEL__:1" } },
                "expected RGBA image data, found a file path" },
            { "is_checked", { { "rid", rid(item) } }, fmt::format("The resource id {} is invalid.", rid(item)) },
            { "set_as_app_menu", { { "rid", rid(submenu) } },
                fmt::format("The resource id {} is invalid.", rid(submenu)) },
        };
        // The command and its arguments go into the trace, as the error texts alone do not tell
        // the cases apart.
        for (auto const& c : cases) {
            SCOPED_TRACE(fmt::format("{} {}", c.command, c.args.dump()));
            EXPECT_EQ(error(c.command, c.args), c.expected);
        }
        // A window that does not exist: nothing happens.
        EXPECT_EQ(ok("popup", { { "rid", rid(menu) }, { "kind", "Menu" }, { "window", "nowhere" } }), nullptr);
        EXPECT_TRUE(app.platform.popups().empty());
    }

    TEST_F(MenuCommands, PopupShowsTheMenuAtThePoint)
    {
        auto const menu = make("Menu", { { "items", Json::array({ { { "text", "Cut it" }, { "id", "cut" } } }) } });
        // The point is given in logical units and reaches the backend unchanged, together with the
        // main window.
        ok("popup",
            { { "rid", menu[0] }, { "kind", "Menu" }, { "at", { { "Logical", { { "x", 10 }, { "y", 20 } } } } } });
        ASSERT_EQ(app.platform.popups().size(), 1U);
        auto const& popup = app.platform.popups()[0];
        EXPECT_EQ(popup.window, main_window());
        ASSERT_TRUE(popup.at);
        EXPECT_EQ(popup.at->x, 10);
        EXPECT_EQ(popup.at->y, 20);
        ASSERT_EQ(popup.menu.items.size(), 1U);
        EXPECT_EQ(popup.menu.items[0].text, "Cut it");
    }

    // The web view handle is taken before quitting; afterwards the item is gone from its table and
    // there is no application menu.
    TEST_F(MenuCommands, ExitClearsTheTablesAndMenus)
    {
        auto const item = make("MenuItem", { { "text", "x" } });
        auto const rid = item[0].get<ResourceId>();
        auto const webview = app.main_webview();
        activate("Quit QDX Desktop");
        ASSERT_EQ(app.platform.exit_code(), 0);
        EXPECT_FALSE(webview.resources().get<MenuItem>(rid));
        EXPECT_EQ(MenuManager::of(app.handle().manager().state())->app_menu(), nullptr);
    }

}

}
