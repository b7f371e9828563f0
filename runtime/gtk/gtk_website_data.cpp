// GtkPlatform's browsing data stores: which web views share one, where each keeps cookies, site
// data and caches, and the settings of its web context (sandbox, proxy, automation, downloads).
#include "runtime/gtk/gtk_platform.hpp"

#include "runtime/gtk/g_handle.hpp"
#include "runtime/gtk/gtk_downloads.hpp"
#include "runtime/gtk/gtk_platform_internal.hpp"
#include "support/xdg_base.hpp"

#include <cstdlib>
#include <string_view>

#include <webkit2/webkit2.h>

namespace corvane::runtime::gtk {

namespace {

#if CORVANE_AUTOMATION_SWITCH
    // Development builds only: whoever sets it may drive the web views through WebDriver.
    constexpr const char* automation_variable = "CORVANE_WEBVIEW_AUTOMATION";
#endif

    // Where the application keeps what sites store, as (data, cache) folders: its own folders under
    // the user's XDG data and cache directories, named after the application id. Nothing without
    // an id (the backend's tests) or a home to put them in: such a store keeps nothing on disk.
    std::optional<std::pair<std::string, std::string>> application_data_store(const std::string& application_id)
    {
        if (application_id.empty())
            return std::nullopt;
        auto data = support::xdg_data_home();
        auto cache = support::xdg_cache_home();
        if (!data || !cache)
            return std::nullopt;
        return std::pair(*data + "/" + application_id, *cache + "/" + application_id);
    }

}

GtkPlatform::DataStore& GtkPlatform::data_store(const WebviewAttributes& attributes)
{
    // Web views with the same data directory share a store, and so do the web views without one:
    // theirs is the application's own. Incognito ones share a store that keeps nothing on disk.
    std::string const key = attributes.incognito ? std::string("\1incognito") : attributes.data_directory.value_or("");
    auto& store = m_data_stores[key];
    if (store)
        return *store;
    store = std::make_unique<DataStore>();
    std::optional<std::pair<std::string, std::string>> location;
    if (attributes.incognito)
        location = std::nullopt;
    else if (attributes.data_directory)
        location = std::pair(*attributes.data_directory, *attributes.data_directory);
    else
        location = application_data_store(m_application_id);
    auto const manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(location
            ? webkit_website_data_manager_new("base-data-directory", location->first.c_str(), "base-cache-directory",
                location->second.c_str(), nullptr)
            : webkit_website_data_manager_new_ephemeral());
    store->context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    if (location) {
        // WebKit keeps cookies in memory unless told where to write them: without this a sign-in
        // would not outlive the process.
        auto const cookies = location->first + "/cookies.sqlite";
        webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(store->context.get()),
            cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    // The web content process runs sandboxed; this must happen before its first web view.
    webkit_web_context_set_sandbox_enabled(store->context.get(), TRUE);
    m_downloads->watch_context(store->context.get());
#if CORVANE_AUTOMATION_SWITCH
    char const* automation = std::getenv(automation_variable);
    webkit_web_context_set_automation_allowed(store->context.get(), automation && std::string_view(automation) == "true");
#endif
    if (attributes.proxy_url) {
        GHandle<WebKitNetworkProxySettings, webkit_network_proxy_settings_free> const proxy(
            webkit_network_proxy_settings_new(attributes.proxy_url->c_str(), nullptr));
        webkit_website_data_manager_set_network_proxy_settings(
            webkit_web_context_get_website_data_manager(store->context.get()), WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy.get());
    }
    return *store;
}

}
