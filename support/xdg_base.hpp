// The user's home and XDG base directories (data, cache, configuration ...), read from the
// environment on every call, so a changed HOME or XDG_DATA_HOME takes effect at once. A relative
// XDG value is ignored, as the XDG rules say. Any thread, as long as nobody changes the
// environment meanwhile.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::support {

// HOME, or the account database's entry when HOME is unset or empty.
std::optional<std::string> home_directory();

// The value of the environment variable `variable` when it is an absolute path; nothing when it
// is unset, empty or relative (XDG_RUNTIME_DIR, XDG_BIN_HOME and the base directories alike).
std::optional<std::string> absolute_path_variable(const char* variable);

// The value of `variable` when it is an absolute path, else `fallback` (".local/share" for
// XDG_DATA_HOME, say) under the home directory; nothing when neither is known.
std::optional<std::string> xdg_base_directory(const char* variable, std::string_view fallback);

inline std::optional<std::string> xdg_data_home() { return xdg_base_directory("XDG_DATA_HOME", ".local/share"); }
inline std::optional<std::string> xdg_cache_home() { return xdg_base_directory("XDG_CACHE_HOME", ".cache"); }
inline std::optional<std::string> xdg_config_home() { return xdg_base_directory("XDG_CONFIG_HOME", ".config"); }

}
