// The headless backend's menus: the Menus facet, recording what was shown and asked.
#include "runtime/headless/headless_platform.hpp"

#include <utility>

namespace corvane::runtime::headless {

void HeadlessPlatform::set_menu_handler(MenuHandler handler) { m_menu_handler = std::move(handler); }

void HeadlessPlatform::set_window_menu(WindowId id, std::optional<MenuSnapshot> menu)
{
    // A menu for an unknown window is dropped; passing nullopt clears the recorded one.
    if (auto* record = find_window(id))
        record->menu = std::move(menu);
}

void HeadlessPlatform::popup_menu(WindowId id, MenuSnapshot menu, std::optional<LogicalPosition> at)
{
    // Popups and editing commands are kept only for windows that still exist.
    if (find_window(id))
        m_popups.push_back({ id, std::move(menu), at });
}

void HeadlessPlatform::editing_command(WindowId id, EditingCommand command)
{
    if (find_window(id))
        m_editing_commands.emplace_back(id, command);
}

// The window argument is unnamed and unused, so the dialog is recorded even when no window
// matches.
void HeadlessPlatform::show_about_dialog(std::optional<WindowId>, AboutDialog about)
{
    m_about_dialogs.push_back(std::move(about));
}

}
