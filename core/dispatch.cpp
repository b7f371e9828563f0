// Dispatch of page calls: Webview::on_message and its rules.
#include "core/dispatch.hpp"

#include "core/app_manager.hpp"
#include "core/command_plugin.hpp"
#include "core/webview.hpp"

#include <cstdio>

namespace corvane::ipc {

bool is_local_url(const url::Url& url, const url::Url& app_url, const std::vector<std::string>& app_schemes)
{
    if (url.scheme() == "corvane" && url.host_kind() == url::HostKind::Domain && url.hostname() == "localhost")
        return true;
    // The same origin as the app URL: same scheme, host and port.
    if (url.scheme() == app_url.scheme() && url.has_host() && url.host_record() == app_url.host_record()
        && url.port_or_default() == app_url.port_or_default())
        return true;
    // Any scheme the application registers makes the call local, whatever its host.
    for (auto const& scheme : app_schemes) {
        if (url.scheme() == scheme)
            return true;
    }
    return false;
}

// Worked: "plugin:fs|read|x" gives plugin "fs" and command "read", "plugin:fs" gives "fs" and an
// empty command, and "fs|read" gives nothing.
std::optional<PluginCommand> split_plugin_command(std::string_view cmd)
{
    constexpr std::string_view prefix = "plugin:";
    if (!cmd.starts_with(prefix))
        return std::nullopt;
    auto const rest = cmd.substr(prefix.size());
    auto const bar = rest.find('|');
    if (bar == std::string_view::npos)
        return PluginCommand { rest, {} };
    auto const command = rest.substr(bar + 1);
    return PluginCommand { rest.substr(0, bar), command.substr(0, command.find('|')) };
}

bool check_invoke_key(std::string_view given, std::string_view key)
{
    if (given == key)
        return true;
    std::fputs("received ipc message with an invalid or missing __CORVANE_INVOKE_KEY__ value; the call is ignored\n", stderr);
    return false;
}

std::string not_allowed_by_acl(std::string_view full_name) { return "Command " + std::string(full_name) + " not allowed by ACL"; }
std::string plugin_not_found(std::string_view plugin) { return "plugin " + std::string(plugin) + " not found"; }
std::string command_not_found(std::string_view command) { return "Command " + std::string(command) + " not found"; }

}

namespace corvane {

void Webview::on_message(ipc::InvokeRequest request, ipc::Responder responder) const
{
    auto& manager = m_app.manager();

    bool const local = ipc::is_local_url(request.url, manager.app_url(), manager.uri_scheme_names());

    // The key is checked before the resolver exists, so a call that fails here has its responder
    // dropped with no answer at all.
    if (!ipc::check_invoke_key(request.invoke_key, manager.invoke_key()))
        return;

    ipc::InvokeResolver resolver(std::move(responder), request.cmd, request.callback, request.error);

    // A remote origin keeps the page URL so that the authority can match it against the remote
    // grants.
    auto const origin = local ? ipc::CallOrigin::local() : ipc::CallOrigin::remote(std::move(request.url));
    auto [acl, has_app_manifest] = manager.with_authority([&](const ipc::RuntimeAuthority& authority) {
        auto const window = window_label();
        return std::pair { authority.find_access(request.cmd, window, m_label, origin), authority.has_app_manifest() };
    });

    auto const plugin_command = ipc::split_plugin_command(request.cmd);
    // Plugin commands, remote calls, and every call once an app manifest exists all need a grant,
    // except the channel fetch. A local call to a non-plugin command with no manifest passes this
    // gate and is refused below as not found.
    if ((plugin_command || !local || has_app_manifest) && request.cmd != ipc::channel_fetch_command && !acl) {
        resolver.reject(Json(ipc::not_allowed_by_acl(request.cmd)));
        return;
    }

    // The invoke holds its own copy of this web view, so a command that answers later from another
    // thread still has one.
    ipc::Invoke invoke {
        .message = { .webview = std::make_shared<const Webview>(*this),
            .command = plugin_command ? std::string(plugin_command->command) : request.cmd,
            .payload = std::move(request.body),
            .headers = std::move(request.headers),
            .page = page() },
        .resolver = resolver,
        .acl = std::move(acl),
    };

    if (!plugin_command) {
        // The application registers no commands of its own.
        resolver.reject(Json(ipc::command_not_found(request.cmd)));
        return;
    }

    // The store lock is held for the lookup and for the whole handle_command call, so a command
    // must not register plugins.
    manager.plugins().with([&](PluginStore& store) {
        auto* plugin = store.find(plugin_command->plugin);
        if (!plugin) {
            resolver.reject(Json(ipc::plugin_not_found(plugin_command->plugin)));
            return;
        }
        // A plain command that throws answers with the same error as an async one would; a call
        // it answered before the throw keeps that answer.
        try {
            // Answers false only when the plugin does not know the command name.
            if (!plugin->handle_command(invoke))
                resolver.reject(Json(ipc::command_not_found(plugin_command->command)));
        } catch (...) {
            resolver.invoke_error(Error::runtime(command_threw));
        }
    });
}

}
