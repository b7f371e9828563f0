// Menus: menu bars, context menus, editing commands and the About dialog. The framework keeps
// the menus; a backend shows copies and reports each activation of an item through the handler,
// from the loop. Reached through Platform::menus(); main thread only.
#pragma once

#include "base/geometry.hpp"
#include "runtime/ids.hpp"
#include "runtime/menu_snapshot.hpp"

#include <optional>

namespace corvane::runtime {

class Menus {
public:
    virtual ~Menus() = default;

    virtual void set_menu_handler(MenuHandler handler) = 0;
    // The menu bar shown at the top of the window; absent removes it.
    virtual void set_window_menu(WindowId, std::optional<MenuSnapshot> menu) = 0;
    // A context menu in the window, at a point of its content area (absent: under the pointer).
    virtual void popup_menu(WindowId, MenuSnapshot menu, std::optional<LogicalPosition> at) = 0;
    // Sends an editing command to whatever has the keyboard focus in the window.
    virtual void editing_command(WindowId, EditingCommand command) = 0;
    // The standard About dialog, over the window when one is given.
    virtual void show_about_dialog(std::optional<WindowId>, AboutDialog about) = 0;
};

}
