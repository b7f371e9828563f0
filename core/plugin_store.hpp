// PluginStore: the ordered list of plugins. Order matters: scripts, hooks and command lookup
// all go in store order. The application manager keeps the store behind its own lock.
#pragma once

#include "core/plugin.hpp"

#include <memory>
#include <vector>

namespace corvane {

class PluginStore {
public:
    // Removes every plugin with the same name, then appends this one; answers whether
    // something was removed.
    bool register_plugin(std::unique_ptr<Plugin> plugin);

    // The first plugin with that name, or null.
    Plugin* find(std::string_view name) const;

    const std::vector<std::unique_ptr<Plugin>>& plugins() const { return m_plugins; }

    // Initializes one plugin with its configuration entry; a failure becomes the
    // plugin-initialization error naming the plugin.
    static Result<void> initialize(Plugin& plugin, const AppHandle& app, const Json& config);

private:
    std::vector<std::unique_ptr<Plugin>> m_plugins;
};

}
