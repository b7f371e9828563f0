// Resolution of the grants into the access table, done once at start-up.
#include "context/grants.hpp"

#include "context/manifests.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace qdx {

using corvane::Error;
using corvane::fail;
using corvane::Result;
using corvane::ipc::ExecutionContext;
using corvane::ipc::Manifests;
using corvane::ipc::OrderedMap;
using corvane::ipc::Permission;
using corvane::ipc::RemoteUrlPattern;
using corvane::ipc::ResolvedAccess;
using corvane::ipc::ResolvedCommand;

namespace {

    // Sets may name other sets; a chain deeper than this is a cycle in the manifests.
    constexpr int max_set_depth = 16;

    // Each found permission is paired with the manifest key it came from, because command keys are
    // built from the manifest's plugin name. The pointer refers into the Manifests given to
    // expand, so it is valid only while that map lives unchanged; resolve_grants uses it within
    // the same call.
    struct FoundPermission {
        std::string manifest_key;
        const Permission* permission;
    };

    // "core:window:allow-title" -> ("core:window", "allow-title"); a bare identifier belongs to
    // the manifest that names it.
    std::pair<std::string, std::string> split_identifier(std::string_view identifier, std::string_view current)
    {
        // Splitting at the last colon means everything before it is the manifest key.
        // "core:default" gives ("core", "default"), and a bare "allow-title" met inside a set of
        // "core:window" resolves against "core:window".
        const auto colon = identifier.rfind(':');
        if (colon == std::string_view::npos)
            return { std::string(current), std::string(identifier) };
        return { std::string(identifier.substr(0, colon)), std::string(identifier.substr(colon + 1)) };
    }

    // Depth-first expansion: a set's members are expanded in order, with the set's manifest as the
    // context for bare names, and a plain permission is appended to found. Duplicates are kept
    // here; resolve_grants removes duplicate command keys later. Depth starts at 0, so 17 levels
    // are allowed. A set that names itself fails at depth 17 instead of recursing without end.
    Result<void> expand(const Manifests& manifests, std::string_view identifier, std::string_view current, int depth,
        std::vector<FoundPermission>& found)
    {
        if (depth > max_set_depth)
            return fail(Error::wrapped(fmt::format("permission set `{}` is nested too deeply", identifier)));

        const auto [manifest_key, local] = split_identifier(identifier, current);
        const auto manifest = manifests.find(manifest_key);
        if (manifest == manifests.end())
            return fail(
                Error::wrapped(fmt::format("unknown permission `{}`: no manifest `{}`", identifier, manifest_key)));

        const corvane::ipc::PermissionSet* set = nullptr;
        // "default" names the manifest's default set when it has one. Otherwise it is looked up
        // like any other name: first among the named sets, then among the plain permissions. A set
        // therefore wins over a permission of the same name.
        if (local == "default" && manifest->second.default_permission)
            set = &*manifest->second.default_permission;
        else if (const auto it = manifest->second.permission_sets.find(local);
                 it != manifest->second.permission_sets.end())
            set = &it->second;

        if (set) {
            for (const auto& member : set->permissions) {
                auto expanded = expand(manifests, member, manifest_key, depth + 1, found);
                if (!expanded)
                    return expanded;
            }
            // The first failing member ends the expansion with its error. found may already hold
            // earlier members, but resolve_grants returns the error and drops found.
            return {};
        }

        const auto permission = manifest->second.permissions.find(local);
        if (permission == manifest->second.permissions.end())
            return fail(Error::wrapped(fmt::format("unknown permission `{}`", identifier)));
        found.push_back({ manifest_key, &permission->second });
        return {};
    }

    // The manifest key passes through plugin_of_manifest, so "core:window" with command "title"
    // gives "plugin:window|title", and "notification" keeps its full name.
    std::string command_key(std::string_view manifest_key, std::string_view command)
    {
        return fmt::format("plugin:{}|{}", plugin_of_manifest(manifest_key), command);
    }

    // All window globs are parsed first, so a bad glob fails before any entry is built. Each entry
    // gets a copy of the whole window list. The local entry, when set, comes first, then one entry
    // per remote pattern in the order given.
    Result<std::vector<ResolvedCommand>> grant_entries(const Grant& grant)
    {
        std::vector<corvane::support::GlobPattern> windows;
        for (const auto& text : grant.windows) {
            auto glob = corvane::support::GlobPattern::parse(text);
            if (!glob)
                return fail(Error::glob_pattern(glob.error()));
            windows.push_back(std::move(*glob));
        }

        std::vector<ResolvedCommand> entries;
        if (grant.local)
            entries.push_back(
                { .context = ExecutionContext::local(), .windows = windows, .webviews = {}, .scope_id = {} });
        for (const auto& text : grant.remote_urls) {
            auto pattern = RemoteUrlPattern::parse(text);
            if (!pattern)
                return fail(pattern.error());
            entries.push_back({ .context = ExecutionContext::remote(std::move(*pattern)),
                .windows = windows,
                .webviews = {},
                .scope_id = {} });
        }
        return entries;
    }

    // operator[] creates the key's list on first use. Later grants append to it, so entries from
    // several grants build up under one command key.
    void add_entries(
        OrderedMap<std::vector<ResolvedCommand>>& table, std::string key, const std::vector<ResolvedCommand>& entries)
    {
        auto& list = table[std::move(key)];
        list.insert(list.end(), entries.begin(), entries.end());
    }

}

Result<RemoteOrigins> remote_origins(std::string_view gateway_url, std::string_view dev_url)
{
    auto gateway = corvane::url::Url::parse(gateway_url);
    if (!gateway)
        return fail(Error::invalid_url(gateway.error()));
    auto dev = corvane::url::Url::parse(dev_url);
    if (!dev)
        return fail(Error::invalid_url(dev.error()));

    const auto dev_port = dev->port();
    return RemoteOrigins {
        .production = fmt::format("{}://{}/*", gateway->scheme(), gateway->host()),
        .development = fmt::format("{}://{}/*", dev->scheme(), dev->host()),
        // The same development server reached from another machine of the local network.
        .lan = fmt::format("{}://192.168.*{}/*", dev->scheme(), dev_port.empty() ? "" : ":" + dev_port),
    };
}

// The production pattern is always first. Entries follow the order of remote_urls, so production's
// entry comes before the two development ones.
Grant application_grant(const RemoteOrigins& origins, Variant variant)
{
    std::vector<std::string> remote_urls { origins.production };
    if (variant == Variant::Development) {
        remote_urls.push_back(origins.development);
        remote_urls.push_back(origins.lan);
    }
    return Grant {
        .permissions = { "core:default", "notification:default" },
        .windows = { "main" },
        .local = true,
        .remote_urls = std::move(remote_urls),
    };
}

// For each grant, the entries are built before its permissions are expanded, so a bad pattern or
// glob fails before any manifest lookup. Any error returns at once, and the access table filled so
// far is discarded.
Result<ResolvedAccess> resolve_grants(const Manifests& manifests, const std::vector<Grant>& grants)
{
    ResolvedAccess access;
    for (const auto& grant : grants) {
        auto entries = grant_entries(grant);
        if (!entries)
            return fail(entries.error());

        std::vector<FoundPermission> found;
        for (const auto& identifier : grant.permissions) {
            auto expanded = expand(manifests, identifier, {}, 0, found);
            if (!expanded)
                return fail(expanded.error());
        }

        // A command reached through several sets of one grant still gets the grant's entries
        // once.
        std::vector<std::string> allowed;
        std::vector<std::string> denied;
        for (const auto& [manifest_key, permission] : found) {
            for (const auto& command : permission->commands.allow)
                allowed.push_back(command_key(manifest_key, command));
            for (const auto& command : permission->commands.deny)
                denied.push_back(command_key(manifest_key, command));
        }
        // std::unique drops only adjacent repeats, so sorting first removes all of them. For
        // example, an allow permission reached through both "core:default" and another set yields
        // one key, and the grant's entries are added to it once.
        for (auto* keys : { &allowed, &denied }) {
            std::sort(keys->begin(), keys->end());
            keys->erase(std::unique(keys->begin(), keys->end()), keys->end());
        }
        // The keys are moved, since allowed and denied are not used after this grant.
        for (auto& key : allowed)
            add_entries(access.allowed_commands, std::move(key), *entries);
        for (auto& key : denied)
            add_entries(access.denied_commands, std::move(key), *entries);
    }
    return access;
}

}
