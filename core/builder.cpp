// The application builder: invoke key, transport script, plugins, and the build sequence.
#include "core/builder.hpp"

#include "core/app_manager.hpp"
#include "core/env.hpp"
#include "event/event_plugin.hpp"
#include "ipc/bridge_scripts.hpp"
#include "ipc/channel.hpp"
#include "ipc/channel_plugin.hpp"
#include "plugins/app/app_plugin.hpp"
#include "plugins/image/image_plugin.hpp"
#include "plugins/menu/default_menu.hpp"
#include "plugins/menu/menu_manager.hpp"
#include "plugins/menu/menu_plugin.hpp"
#include "plugins/path/path_plugin.hpp"
#include "plugins/resources/resources_plugin.hpp"
#include "plugins/webview/webview_plugin.hpp"
#include "plugins/window/window_plugin.hpp"
#include "support/entropy.hpp"
#include "support/z85.hpp"

#include <array>

namespace corvane {

Builder::Builder(std::string invoke_key, std::string invoke_script)
    : m_invoke_key(std::move(invoke_key))
    , m_invoke_script(std::move(invoke_script))
{
}

Result<Builder> Builder::create()
{
    std::array<std::byte, 16> random {};
    if (auto filled = support::fill_random(random); !filled)
        return fail(Error::csprng(filled.error()));
    auto key = support::z85_encode(random);
    if (!key)
        return fail(Error::csprng(key.error()));
    auto script = ipc::render_invoke_initialization_script(os_name, *key);
    if (!script)
        return fail(script.error());
    return Builder(std::move(*key), std::move(*script));
}

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin)
{
    m_plugins.register_plugin(std::move(plugin));
    return *this;
}

Builder& Builder::setup(SetupHook hook)
{
    m_setup = std::move(hook);
    return *this;
}

Builder& Builder::on_run_event(RunEventCallback callback)
{
    m_on_run_event = std::move(callback);
    return *this;
}

Result<void> register_plugin(const AppHandle& app, std::unique_ptr<Plugin> plugin)
{
    return app.manager().plugins().with([&](PluginStore& store) -> Result<void> {
        auto const config = app.manager().config().plugin_config(plugin->name());
        if (auto initialized = PluginStore::initialize(*plugin, app, config); !initialized)
            return initialized;
        store.register_plugin(std::move(plugin));
        return {};
    });
}

Result<App> Builder::build(Context context, runtime::Platform& platform) &&
{
    auto manager = std::make_shared<AppManager>(std::move(context), std::move(m_plugins), std::move(m_invoke_key), std::move(m_invoke_script));
    auto runtime = std::make_unique<runtime::NativeRuntime>(platform);
    AppHandle handle(runtime->handle(), manager);

    // The backend reports menu activations to the menu manager from now on; the default menu
    // is the application menu until a page makes another one.
    auto const menus = plugins::MenuManager::of(manager->state());
    menus->install(runtime->handle(), platform, manager->package_info().name);
    menus->set_app_menu(plugins::default_menu(manager->package_info(), manager->config()));

    // The core command families, in this order; each is initialized as it is registered.
    auto event_plugin = event::EventPlugin::create();
    if (!event_plugin)
        return fail(event_plugin.error());
    auto path_plugin = plugins::PathPlugin::create();
    if (!path_plugin)
        return fail(path_plugin.error());
    std::vector<std::unique_ptr<Plugin>> core_plugins;
    // FIXME: menu joins this list, after image, with its commands.
    core_plugins.push_back(std::move(*path_plugin));
    core_plugins.push_back(std::move(*event_plugin));
    auto window_plugin = plugins::WindowPlugin::create(os_name);
    if (!window_plugin)
        return fail(window_plugin.error());
    core_plugins.push_back(std::move(*window_plugin));
    core_plugins.push_back(std::make_unique<plugins::WebviewPlugin>());
    core_plugins.push_back(std::make_unique<plugins::AppPlugin>());
    core_plugins.push_back(std::make_unique<plugins::ResourcesPlugin>());
    core_plugins.push_back(std::make_unique<plugins::ImagePlugin>());
    core_plugins.push_back(std::make_unique<plugins::MenuPlugin>());
    for (auto& plugin : core_plugins) {
        if (auto registered = register_plugin(handle, std::move(plugin)); !registered)
            return fail(registered.error());
    }

    manager->state().manage(std::make_shared<Env>(Env::current()));
    manager->state().manage(std::make_shared<Scopes>());
    ipc::ChannelDataIpcQueue::of(manager->state());
    if (auto registered = register_plugin(handle, std::make_unique<ipc::ChannelPlugin>()); !registered)
        return fail(registered.error());

    // Every plugin is initialized in store order with its configuration entry; those registered
    // above were set up already and only receive the handle again.
    auto initialized = manager->plugins().with([&](PluginStore& store) -> Result<void> {
        for (auto const& plugin : store.plugins()) {
            auto config = manager->config().plugin_config(plugin->name());
            if (auto result = PluginStore::initialize(*plugin, handle, config); !result)
                return result;
        }
        return {};
    });
    if (!initialized)
        return fail(initialized.error());

    return App(std::move(runtime), std::move(handle), std::move(m_setup), std::move(m_on_run_event));
}

}
