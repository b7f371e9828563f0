// Grants added to an application's own, for test and benchmark fixtures whose pages call
// commands the compiled-in grants do not allow (a fixture family's, or a refused setter).
#pragma once

#include "base/error.hpp"
#include "ipc/runtime_authority.hpp"
#include "support/glob.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace corvane::test {

// `authority` with each of `commands` (full keys: "plugin:window|set_size") also allowed to
// local pages in the windows `window` matches. Fails only on a window pattern that does not parse.
inline Result<ipc::RuntimeAuthority> with_local_grants(
    const ipc::RuntimeAuthority& authority, const std::vector<std::string>& commands, std::string_view window = "main")
{
    ipc::ResolvedAccess access {
        .allowed_commands = authority.allowed_commands(),
        .denied_commands = authority.denied_commands(),
        .command_scopes = authority.scope_manager().command_scopes(),
        .global_scopes = authority.scope_manager().global_scopes(),
    };
    auto windows = support::GlobPattern::parse(window);
    if (!windows)
        return fail(Error::runtime(windows.error()));
    for (auto const& command : commands) {
        access.allowed_commands[command].push_back(ipc::ResolvedCommand {
            .context = ipc::ExecutionContext::local(), .windows = { *windows }, .webviews = {}, .scope_id = {} });
    }
    return ipc::RuntimeAuthority(authority.manifests(), std::move(access),
        authority.has_app_manifest() ? ipc::AppManifest::Declared : ipc::AppManifest::Absent);
}

}
