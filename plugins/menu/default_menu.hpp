// The default application menu: six submenus (the application's, File, Edit, View, Window,
// Help) of predefined items, the Window and Help submenus under their fixed ids. Items are made
// in a fixed order, which shows in the numbers they draw from the item counter. Any thread.
#pragma once

#include "base/config.hpp"
#include "base/package_info.hpp"
#include "plugins/menu/menu_item.hpp"

#include <memory>

namespace corvane::plugins {

std::shared_ptr<Menu> default_menu(const PackageInfo& package, const Config& config);

}
