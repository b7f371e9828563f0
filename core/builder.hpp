// Builder: collects what the application is made of before the runtime exists: the invoke key
// and the rendered transport script, the plugins, the setup hook. build() turns it and the
// compiled-in Context into an App. Main thread only.
#pragma once

#include "core/app.hpp"
#include "core/context.hpp"
#include "core/plugin_store.hpp"
#include "runtime/platform.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvane {

// Runs once, at the first run event, after the configured windows exist.
using SetupHook = std::function<Result<void>(App&)>;
// Sees every run event after the plugins did.
using RunEventCallback = std::function<void(const AppHandle&, const runtime::RunEvent&)>;

// Makes the command families every application has, once the manager and the runtime exist
// (the families may set up state of their own on `app` and `platform` first). They are
// registered in the order given, before the plugins handed to Builder::plugin().
using FamiliesFactory
    = std::function<Result<std::vector<std::unique_ptr<Plugin>>>(const AppHandle& app, runtime::Platform& platform)>;

// Initializes the plugin at once and, when that succeeds, adds it to the store (after build).
Result<void> register_plugin(const AppHandle& app, std::unique_ptr<Plugin> plugin);

// The operating system name the page scripts are rendered for.
constexpr std::string_view os_name = "linux";

class Builder {
public:
    // Draws the 20-character invoke key (Z85 of 16 random bytes) and renders the transport
    // script with it. Fails when the entropy source or the template fails.
    static Result<Builder> create();

    Builder& families(FamiliesFactory factory);
    Builder& plugin(std::unique_ptr<Plugin> plugin);
    Builder& setup(SetupHook hook);
    Builder& on_run_event(RunEventCallback callback);

    // Creates the manager and the runtime on this thread (which becomes the main thread),
    // registers and initializes the families, then the other plugins, and answers the App ready
    // to run.
    Result<App> build(Context context, runtime::Platform& platform) &&;

    const std::string& invoke_key() const { return m_invoke_key; }

private:
    Builder(std::string invoke_key, std::string invoke_script);

    std::string m_invoke_key;
    std::string m_invoke_script;
    FamiliesFactory m_families;
    PluginStore m_plugins;
    SetupHook m_setup;
    RunEventCallback m_on_run_event;
};

}
