// The default application menu.
#include "plugins/menu/default_menu.hpp"

#include <initializer_list>

namespace corvane::plugins {

namespace {

    // The result of append is not checked.
    std::shared_ptr<Submenu> submenu(
        std::optional<std::string> id, std::string text, std::initializer_list<std::shared_ptr<MenuNode>> items)
    {
        auto menu = std::make_shared<Submenu>(ItemOptions { .id = std::move(id), .text = std::move(text) });
        for (auto const& item : items)
            (void)menu->append(item);
        return menu;
    }

}

// The About dialog takes the package name and version, and the configured publisher, when there is
// one, as its only author.
std::shared_ptr<Menu> default_menu(const PackageInfo& package, const Config& config)
{
    std::string_view const name = package.name;
    runtime::AboutDialog about;
    about.name = package.name;
    about.version = package.version.to_string();
    if (config.bundle.publisher)
        about.authors = std::vector<std::string> { *config.bundle.publisher };

    // Each call builds a new item that draws its own number, so no item is shared: the Window and
    // File menus each get their own Close Window item, and every separator is separate.
    auto const item
        = [&](PredefinedKind kind) { return std::make_shared<PredefinedMenuItem>(kind, std::nullopt, name); };

    auto minimize = item(PredefinedKind::Minimize);
    auto maximize = item(PredefinedKind::Maximize);
    auto separator = item(PredefinedKind::Separator);
    auto close = item(PredefinedKind::CloseWindow);
    // Children are made before the submenu that holds them, so they draw lower numbers. Only
    // Window and Help get fixed ids; the other submenus take their number as id.
    auto window = submenu(std::string(window_menu_id), "Window", { minimize, maximize, separator, close });

    auto help = submenu(std::string(help_menu_id), "Help", {});

    auto about_item = std::make_shared<PredefinedMenuItem>(PredefinedKind::About, std::nullopt, name, about);
    auto separator_1 = item(PredefinedKind::Separator);
    auto services = item(PredefinedKind::Services);
    auto separator_2 = item(PredefinedKind::Separator);
    auto hide = item(PredefinedKind::Hide);
    auto hide_others = item(PredefinedKind::HideOthers);
    auto separator_3 = item(PredefinedKind::Separator);
    auto quit = item(PredefinedKind::Quit);
    // The application submenu is titled with the package name; its About item uses the dialog
    // filled in above.
    auto application = submenu(std::nullopt, package.name,
        { about_item, separator_1, services, separator_2, hide, hide_others, separator_3, quit });

    auto file = submenu(std::nullopt, "File", { item(PredefinedKind::CloseWindow) });

    auto undo = item(PredefinedKind::Undo);
    auto redo = item(PredefinedKind::Redo);
    auto separator_4 = item(PredefinedKind::Separator);
    auto cut = item(PredefinedKind::Cut);
    auto copy = item(PredefinedKind::Copy);
    auto paste = item(PredefinedKind::Paste);
    auto select_all = item(PredefinedKind::SelectAll);
    auto edit = submenu(std::nullopt, "Edit", { undo, redo, separator_4, cut, copy, paste, select_all });

    auto view = submenu(std::nullopt, "View", { item(PredefinedKind::Fullscreen) });

    // The root menu is made last, so it draws the highest number of all.
    auto menu = std::make_shared<Menu>();
    for (auto const& entry :
        std::initializer_list<std::shared_ptr<MenuNode>> { application, file, edit, view, window, help })
        (void)menu->append(entry);
    return menu;
}

}
