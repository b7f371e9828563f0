// The core command families in their order, and the menu manager they share with the runtime.
#include "plugins/core_families.hpp"

#include "core/app_manager.hpp"
#include "plugins/app/app_plugin.hpp"
#include "plugins/channel/channel_plugin.hpp"
#include "plugins/event/event_plugin.hpp"
#include "plugins/image/image_plugin.hpp"
#include "plugins/menu/default_menu.hpp"
#include "plugins/menu/menu_manager.hpp"
#include "plugins/menu/menu_plugin.hpp"
#include "plugins/path/path_plugin.hpp"
#include "plugins/resources/resources_plugin.hpp"
#include "plugins/webview/webview_plugin.hpp"
#include "plugins/window/window_plugin.hpp"

namespace corvane::plugins {

Result<std::vector<std::unique_ptr<Plugin>>> core_families(const AppHandle& app, runtime::Platform& platform)
{
    auto& manager = app.manager();
    // The backend reports menu activations to the menu manager from now on; the default menu
    // is the application menu until a page makes another one.
    auto const menus = MenuManager::of(manager.state());
    menus->install(app.runtime(), platform, manager.package_info().name);
    menus->set_app_menu(default_menu(manager.package_info(), manager.config()));

    auto event_plugin = event::EventPlugin::create();
    if (!event_plugin)
        return fail(event_plugin.error());
    auto path_plugin = PathPlugin::create();
    if (!path_plugin)
        return fail(path_plugin.error());
    auto window_plugin = WindowPlugin::create(os_name);
    if (!window_plugin)
        return fail(window_plugin.error());

    std::vector<std::unique_ptr<Plugin>> families;
    families.push_back(std::move(*path_plugin));
    families.push_back(std::move(*event_plugin));
    families.push_back(std::move(*window_plugin));
    families.push_back(std::make_unique<WebviewPlugin>());
    families.push_back(std::make_unique<AppPlugin>());
    families.push_back(std::make_unique<ResourcesPlugin>());
    families.push_back(std::make_unique<ImagePlugin>());
    families.push_back(std::make_unique<MenuPlugin>());
    families.push_back(std::make_unique<ipc::ChannelPlugin>());
    return families;
}

Result<Builder> core_builder()
{
    auto builder = Builder::create();
    if (builder)
        builder->families(core_families);
    return builder;
}

}
