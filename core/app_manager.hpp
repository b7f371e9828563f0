// AppManager: the shared state of the application: the compiled-in context, the plugin store,
// the window and web view tables, the access check, managed state, the invoke key and the
// rendered invoke script. One per application, shared by every AppHandle; each member that
// changes at run time sits behind its own lock.
//
// Lock order: the access check, then a web view's window-label lock (dispatch); the web view
// table, then the event registry's page-listener table (emit). The plugin store is held while
// plugin hooks and command handlers run, so they must not register plugins.
#pragma once

#include "base/guarded.hpp"
#include "base/resource_table.hpp"
#include "base/state_manager.hpp"
#include "core/context.hpp"
#include "core/plugin_store.hpp"
#include "core/webview.hpp"
#include "core/window.hpp"
#include "event/listeners.hpp"
#include "support/url/url.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace corvane {

template <typename T>
using LabelMap = std::map<std::string, T, std::less<>>;

class AppManager {
public:
    AppManager(Context context, PluginStore plugins, std::string invoke_key, std::string invoke_script);

    const Config& config() const { return m_context.config; }
    const Context& context() const { return m_context; }
    const PackageInfo& package_info() const { return m_context.package_info; }

    // The page origin: the configured page URL, or the local app URL "corvane://localhost".
    const url::Url& app_url() const { return m_app_url; }

    const std::string& invoke_key() const { return m_invoke_key; }
    const std::string& invoke_initialization_script() const { return m_invoke_script; }

    Guarded<PluginStore>& plugins() { return m_plugins; }
    Guarded<LabelMap<Window>>& windows() { return m_windows; }
    Guarded<LabelMap<Webview>>& webviews() { return m_webviews; }
    StateManager& state() { return m_state; }
    // The application's own native objects (the application menu, say).
    ResourceTable& resources() { return m_resources; }
    // The event registry, created with the manager, before any window.
    event::Listeners& listeners() { return m_listeners; }

    // The access check, under its lock.
    template <typename Function>
    decltype(auto) with_authority(Function&& function) const
    {
        std::lock_guard const lock(m_authority_mutex);
        return std::forward<Function>(function)(m_context.runtime_authority);
    }

    // Names of the URI schemes the application registers for its web views (none here); calls
    // from pages of these schemes count as local.
    const std::vector<std::string>& uri_scheme_names() const { return m_uri_scheme_names; }

    // Asks for the program to start again once the loop has ended (nothing in this application
    // asks for it).
    void request_restart() { m_restart_requested = true; }
    bool restart_requested() const { return m_restart_requested; }

    // Lets go of the plugins and the window and web view tables. Plugins and handles hold the
    // manager themselves, so the application breaks that cycle when it ends.
    void release();

    std::optional<Window> window(std::string_view label);
    std::optional<Webview> webview(std::string_view label);

private:
    Context m_context;
    url::Url m_app_url;
    std::string m_invoke_key;
    std::string m_invoke_script;
    Guarded<PluginStore> m_plugins;
    mutable std::mutex m_authority_mutex;
    Guarded<LabelMap<Window>> m_windows;
    Guarded<LabelMap<Webview>> m_webviews;
    StateManager m_state;
    ResourceTable m_resources;
    event::Listeners m_listeners;
    std::vector<std::string> m_uri_scheme_names;
    std::atomic<bool> m_restart_requested { false };
};

}
