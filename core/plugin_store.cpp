/*
 * Keeps plugins by name. Registering drops any plugin of that name and puts the new one last, find
 * returns the first match, and initialize turns a plugin's failure into an error naming it.
 */
#include "core/plugin_store.hpp"

#include <algorithm>

namespace corvane {

bool PluginStore::register_plugin(std::unique_ptr<Plugin> plugin)
{
    // The erase runs before the move because the predicate reads plugin->name(), which needs
    // plugin to still own its object.
    auto const removed = std::erase_if(m_plugins, [&](const auto& existing) { return existing->name() == plugin->name(); });
    m_plugins.push_back(std::move(plugin));
    return removed > 0;
}

Plugin* PluginStore::find(std::string_view name) const
{
    auto const found = std::find_if(m_plugins.begin(), m_plugins.end(), [&](const auto& plugin) { return plugin->name() == name; });
    return found == m_plugins.end() ? nullptr : found->get();
}

Result<void> PluginStore::initialize(Plugin& plugin, const AppHandle& app, const Json& config)
{
    auto initialized = plugin.initialize(app, config);
    if (!initialized)
        return fail(Error::plugin_initialization(plugin.name(), initialized.error().text()));
    return {};
}

}
