// Access check: matches a page call against the compiled-in grants.
#include "ipc/runtime_authority.hpp"

#include <algorithm>

namespace corvane::ipc {

struct RemoteUrlPattern::Compiled {
    std::string text;
    urlpattern::UrlPattern pattern;
    // Set for hostname patterns of the form "<digits and dots>*" (such as "192.168.*").
    bool requires_ipv4_host { false };
};

namespace {

    // A hostname pattern like "192.168.*" is meant to name a private IPv4 range. The URL Pattern
    // wildcard also matches DNS names that merely begin with those digits, such as
    // "192.168.attacker.example", which anyone can register; so such a pattern only matches
    // hosts that are IPv4 addresses.
    bool is_ipv4_prefix_wildcard(std::string_view hostname)
    {
        if (hostname.size() < 2 || hostname.back() != '*')
            return false;
        const auto prefix = hostname.substr(0, hostname.size() - 1);
        return std::all_of(prefix.begin(), prefix.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
    }

    bool any_glob_matches(const std::vector<support::GlobPattern>& patterns, std::string_view label)
    {
        return std::any_of(patterns.begin(), patterns.end(), [&](const auto& glob) { return glob.matches(label); });
    }

}

Result<RemoteUrlPattern> RemoteUrlPattern::parse(std::string_view text)
{
    auto init = urlpattern::parse_constructor_string(text);
    if (!init)
        return fail(Error::url_pattern(init.error()));

    if (!init->search || init->search->empty())
        init->search = "*";
    if (!init->hash || init->hash->empty())
        init->hash = "*";
    if (!init->pathname || init->pathname->empty() || *init->pathname == "/")
        init->pathname = "*";

    auto pattern = urlpattern::UrlPattern::create(*init, urlpattern::UrlPatternOptions { .ignore_case = false });
    if (!pattern)
        return fail(Error::url_pattern(pattern.error()));

    const bool requires_ipv4_host = is_ipv4_prefix_wildcard(pattern->hostname());
    return RemoteUrlPattern(std::make_shared<const Compiled>(Compiled {
        .text = std::string(text), .pattern = std::move(*pattern), .requires_ipv4_host = requires_ipv4_host }));
}

bool RemoteUrlPattern::test(const url::Url& url) const
{
    if (m_compiled->requires_ipv4_host && url.host_kind() != url::HostKind::Ipv4)
        return false;
    return m_compiled->pattern.test(url);
}

const std::string& RemoteUrlPattern::text() const { return m_compiled->text; }

const Scopes* ScopeManager::command_scope(std::uint64_t scope_id) const
{
    const auto it = m_command_scopes.find(scope_id);
    return it == m_command_scopes.end() ? nullptr : &it->second;
}

const Scopes* ScopeManager::global_scope(std::string_view plugin) const
{
    const auto it = m_global_scopes.find(plugin);
    return it == m_global_scopes.end() ? nullptr : &it->second;
}

RuntimeAuthority::RuntimeAuthority(Manifests manifests, ResolvedAccess resolved, AppManifest app_manifest)
    : m_manifests(std::move(manifests))
    , m_allowed_commands(std::move(resolved.allowed_commands))
    , m_denied_commands(std::move(resolved.denied_commands))
    , m_scope_manager(std::move(resolved.command_scopes), std::move(resolved.global_scopes))
    , m_app_manifest(app_manifest)
{
}

bool entry_matches(const ResolvedCommand& entry, std::string_view window_label, std::string_view webview_label,
    const CallOrigin& origin)
{
    if (const auto* pattern = entry.context.remote_url()) {
        const auto* url = origin.remote_url();
        if (!url || !pattern->test(*url))
            return false;
    } else if (!origin.is_local()) {
        return false;
    }
    // A web view pattern is the more specific grant, so it is tried first; an entry with no
    // patterns at all names no caller.
    return any_glob_matches(entry.webviews, webview_label) || any_glob_matches(entry.windows, window_label);
}

std::optional<std::vector<const ResolvedCommand*>> RuntimeAuthority::find_access(std::string_view command,
    std::string_view window_label, std::string_view webview_label, const CallOrigin& origin) const
{
    // A deny entry refuses the command outright, whatever its contexts and labels: a denial
    // that could be sidestepped by calling from another window would be no denial.
    if (m_denied_commands.contains(command))
        return std::nullopt;

    const auto allowed = m_allowed_commands.find(command);
    if (allowed == m_allowed_commands.end())
        return std::nullopt;

    std::vector<const ResolvedCommand*> matched;
    for (const auto& entry : allowed->second) {
        if (entry_matches(entry, window_label, webview_label, origin))
            matched.push_back(&entry);
    }
    if (matched.empty())
        return std::nullopt;
    return matched;
}

std::optional<std::vector<ResolvedCommand>> RuntimeAuthority::resolve_access(std::string_view command,
    std::string_view window_label, std::string_view webview_label, const CallOrigin& origin) const
{
    const auto matched = find_access(command, window_label, webview_label, origin);
    if (!matched)
        return std::nullopt;
    std::vector<ResolvedCommand> copies;
    copies.reserve(matched->size());
    for (const auto* entry : *matched)
        copies.push_back(*entry);
    return copies;
}

}
