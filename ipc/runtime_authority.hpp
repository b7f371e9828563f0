// Access check: matches a page call against the compiled-in grants.
// The authority is built once at start-up and never changes; every check is a read-only lookup,
// so any thread may call it. The application manager still keeps it behind the access check
// lock so that the lock order of dispatch stays the same if grants ever become mutable.
#pragma once

#include "ipc/acl.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace corvane::ipc {

// The command and global scopes of the resolved table, kept for command handlers that read
// scopes through a grant entry's scope id.
class ScopeManager {
public:
    ScopeManager() = default;
    ScopeManager(std::map<std::uint64_t, Scopes> command_scopes, OrderedMap<Scopes> global_scopes)
        : m_command_scopes(std::move(command_scopes))
        , m_global_scopes(std::move(global_scopes))
    {
    }

    const Scopes* command_scope(std::uint64_t scope_id) const;
    const Scopes* global_scope(std::string_view plugin) const;

    const std::map<std::uint64_t, Scopes>& command_scopes() const { return m_command_scopes; }
    const OrderedMap<Scopes>& global_scopes() const { return m_global_scopes; }

private:
    std::map<std::uint64_t, Scopes> m_command_scopes;
    OrderedMap<Scopes> m_global_scopes;
};

enum class AppManifest { Absent, Declared };

class RuntimeAuthority {
public:
    RuntimeAuthority(Manifests manifests, ResolvedAccess resolved, AppManifest app_manifest = AppManifest::Absent);

    // The grant entries of `command` that match the call, copied in table order, or nothing
    // when the command is denied, unknown, or no entry matches.
    std::optional<std::vector<ResolvedCommand>> resolve_access(std::string_view command, std::string_view window_label,
        std::string_view webview_label, const CallOrigin& origin) const;

    // The same check without copies: pointers into the authority's own table, valid as long as
    // the authority lives. The dispatcher only needs to know whether there is a grant.
    std::optional<std::vector<const ResolvedCommand*>> find_access(std::string_view command,
        std::string_view window_label, std::string_view webview_label, const CallOrigin& origin) const;

    bool has_app_manifest() const { return m_app_manifest == AppManifest::Declared; }

    const Manifests& manifests() const { return m_manifests; }
    const OrderedMap<std::vector<ResolvedCommand>>& allowed_commands() const { return m_allowed_commands; }
    const OrderedMap<std::vector<ResolvedCommand>>& denied_commands() const { return m_denied_commands; }
    const ScopeManager& scope_manager() const { return m_scope_manager; }

private:
    Manifests m_manifests;
    OrderedMap<std::vector<ResolvedCommand>> m_allowed_commands;
    OrderedMap<std::vector<ResolvedCommand>> m_denied_commands;
    ScopeManager m_scope_manager;
    AppManifest m_app_manifest;
};

// Whether one grant entry applies to a call: its context first, then its labels.
bool entry_matches(const ResolvedCommand& entry, std::string_view window_label, std::string_view webview_label,
    const CallOrigin& origin);

}
