// The compiled-in configuration's lookups.
#include "base/config.hpp"

namespace corvane {

Json Config::plugin_config(std::string_view plugin) const
{
    // The transparent std::less<> lets a string_view find the key without building a temporary
    // string.
    const auto it = plugins.find(plugin);
    return it == plugins.end() ? Json() : it->second;
}

}
