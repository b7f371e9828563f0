// The application builder: invoke key, transport script, plugins, and the build sequence.
#include "core/builder.hpp"

#include "base/env.hpp"
#include "core/app_manager.hpp"
#include "core/channel.hpp"
#include "ipc/bridge_scripts.hpp"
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
    // Z85 turns each 4 bytes into 5 characters, so 16 bytes give the 20-character key.
    std::array<std::byte, 16> random {};
    if (auto filled = support::fill_random(random); !filled)
        return fail(Error::csprng(filled.error()));
    // An encoding failure is reported as an entropy error, the same as a failure to draw the
    // bytes.
    auto key = support::z85_encode(random);
    if (!key)
        return fail(Error::csprng(key.error()));
    // The transport script embeds the key, so the key and the script are produced together here
    // and nowhere else.
    auto script = ipc::render_invoke_initialization_script(os_name, *key);
    if (!script)
        return fail(script.error());
    // The constructor is private, so every Builder reaches callers through create() with a key
    // already drawn.
    return Builder(std::move(*key), std::move(*script));
}

Builder& Builder::families(FamiliesFactory factory)
{
    m_families = std::move(factory);
    return *this;
}

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin)
{
    // The plugin is only stored at this point; build() initializes it.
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

// Initialization runs under the store's lock, and a plugin whose initialize fails is dropped
// without being added.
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
    // The && qualifier consumes the builder: its key, script and plugins move into the manager.
    auto manager = std::make_shared<AppManager>(std::move(context), std::move(m_plugins), std::move(m_invoke_key), std::move(m_invoke_script));
    auto runtime = std::make_unique<runtime::NativeRuntime>(platform);
    AppHandle handle(runtime->handle(), manager);

    // Env and Scopes become managed state, and the channel queue is registered, before the
    // families factory runs, so the families can find them.
    manager->state().manage(std::make_shared<Env>(Env::current()));
    manager->state().manage(std::make_shared<Scopes>());
    ipc::ChannelDataIpcQueue::of(manager->state());

    // The families, in their order; each is initialized as it is registered.
    if (m_families) {
        auto families = m_families(handle, platform);
        if (!families)
            return fail(families.error());
        // The first family that fails aborts the build; families registered before it stay in the
        // store.
        for (auto& plugin : *families) {
            if (auto registered = register_plugin(handle, std::move(plugin)); !registered)
                return fail(registered.error());
        }
    }

    // Every plugin is initialized in store order with its configuration entry; those registered
    // above were set up already and only receive the handle again.
    auto initialized = manager->plugins().with([&](PluginStore& store) -> Result<void> {
        for (auto const& plugin : store.plugins()) {
            auto config = manager->config().plugin_config(plugin->name());
            // Any plugin whose initialization fails makes the whole build fail.
            if (auto result = PluginStore::initialize(*plugin, handle, config); !result)
                return result;
        }
        return {};
    });
    if (!initialized)
        return fail(initialized.error());

    // The setup hook and the run-event callback move into the App, which runs them later.
    return App(std::move(runtime), std::move(handle), std::move(m_setup), std::move(m_on_run_event));
}

}
