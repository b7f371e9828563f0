/*
 * Builds the application's shared state from the compiled-in context and finds windows and web
 * views by label. The page origin is fixed once, in the constructor. The lookups copy a handle out
 * while the table's lock is held. release() empties the plugin store and both tables, and the
 * caller ends up holding those contents.
 */
#include "core/app_manager.hpp"

#include "base/panic.hpp"

#include <utility>

namespace corvane {

namespace {

    // A configured frontend that yields a URL becomes the origin. With no frontend, or one that is
    // not a URL, the constant local URL is used, and a failure to parse that constant is fatal.
    url::Url resolve_app_url(const Config& config)
    {
        if (config.build.frontend_dist) {
            if (auto const* url = config.build.frontend_dist->url())
                return *url;
        }
        auto local = url::Url::parse("corvane://localhost");
        if (!local)
            panic("the local app URL does not parse");
        return *local;
    }

}

// m_app_url is computed from m_context.config, so m_context must stay declared before m_app_url in
// the class.
AppManager::AppManager(Context context, PluginStore plugins, std::string invoke_key, std::string invoke_script)
    : m_context(std::move(context))
    , m_app_url(resolve_app_url(m_context.config))
    , m_invoke_key(std::move(invoke_key))
    , m_invoke_script(std::move(invoke_script))
    , m_plugins(std::move(plugins))
{
}

void AppManager::release()
{
    // Moved out under the locks, destroyed outside them: a plugin's destructor may take a lock.
    auto plugins = m_plugins.with([](PluginStore& store) { return std::exchange(store, PluginStore {}); });
    // The locals are destroyed when the function returns, after every lock has been released, in
    // the order webviews, windows, plugins.
    auto windows = m_windows.with([](auto& table) { return std::exchange(table, {}); });
    auto webviews = m_webviews.with([](auto& table) { return std::exchange(table, {}); });
    m_resources.clear();
}

// The lookup takes a string_view without building a string, because LabelMap compares with
// std::less<>. An unknown label answers nullopt.
std::optional<Window> AppManager::window(std::string_view label)
{
    return m_windows.with([&](auto& windows) -> std::optional<Window> {
        auto const found = windows.find(label);
        if (found == windows.end())
            return std::nullopt;
        return found->second;
    });
}

std::optional<Webview> AppManager::webview(std::string_view label)
{
    return m_webviews.with([&](auto& webviews) -> std::optional<Webview> {
        auto const found = webviews.find(label);
        if (found == webviews.end())
            return std::nullopt;
        return found->second;
    });
}

}
