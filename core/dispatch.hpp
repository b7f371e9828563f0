// Dispatch of page calls: local or remote, the invoke key, the access gate and routing to the
// plugin that serves the command. Webview::on_message is the entry; these are its parts.
#pragma once

#include "ipc/invoke.hpp"
#include "support/url/url.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace corvane::ipc {

// A call is local when its URL is the local app scheme on localhost, has the app URL's origin,
// or uses one of the application's own URI schemes.
bool is_local_url(const url::Url& url, const url::Url& app_url, const std::vector<std::string>& app_schemes);

// "plugin:<plugin>|<command>": the plugin name and the command name (empty without a bar);
// pieces after a second bar are ignored. Nothing for a name without the prefix.
struct PluginCommand {
    std::string_view plugin;
    std::string_view command;
};
std::optional<PluginCommand> split_plugin_command(std::string_view cmd);

constexpr std::string_view channel_fetch_command = "plugin:__CORVANE_CHANNEL__|fetch";

// Whether a call carries the application's invoke key. A call without it did not come from a
// page that ran our scripts: the refusal goes to standard error, and the call is never answered.
bool check_invoke_key(std::string_view given, std::string_view key);

// The refusal texts of the dispatcher.
std::string not_allowed_by_acl(std::string_view full_name);
std::string plugin_not_found(std::string_view plugin);
std::string command_not_found(std::string_view command);

}
