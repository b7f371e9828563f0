// Grant records: the permission manifests of every plugin and the resolved access table that
// says, per command, in which contexts a page may call it. Built once at start-up and never
// changed afterwards, so any thread may read them.
#pragma once

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "support/glob.hpp"
#include "support/url/url.hpp"
#include "support/urlpattern/url_pattern.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::ipc {

// Maps keyed by command keys, manifest keys or identifiers. std::string orders its bytes as
// unsigned chars, so iteration is byte-wise key order; std::less<> lets lookups take a
// string_view without building a std::string on every call.
template <typename T> using OrderedMap = std::map<std::string, T, std::less<>>;

struct Commands {
    std::vector<std::string> allow;
    std::vector<std::string> deny;

    bool operator==(const Commands&) const = default;
};

// Allowed and denied scope values of a command or a plugin; opaque to the access check.
struct Scopes {
    std::vector<Json> allow;
    std::vector<Json> deny;

    bool operator==(const Scopes&) const = default;
};

struct Permission {
    std::string identifier;
    std::optional<std::string> description;
    Commands commands;
    std::optional<Scopes> scope;
    std::optional<std::vector<std::string>> platforms;

    bool operator==(const Permission&) const = default;
};

// Members are identifiers of permissions of the same manifest, or of permissions and sets of
// other manifests written with their manifest key ("core:window:default").
struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> permissions;

    bool operator==(const PermissionSet&) const = default;
};

struct Manifest {
    std::optional<PermissionSet> default_permission;
    OrderedMap<Permission> permissions;
    OrderedMap<PermissionSet> permission_sets;
    std::optional<Json> global_scope_schema;

    bool operator==(const Manifest&) const = default;
};

// Manifest key ("core", "core:window", "notification", ...) to manifest.
using Manifests = OrderedMap<Manifest>;

// A URL pattern that a remote page's URL must match. Copies share the compiled pattern, so the
// many grant entries that name the same origin cost one compilation.
class RemoteUrlPattern {
public:
    // Parses a URL Pattern constructor string with no base URL. A missing or empty search or
    // hash, and a missing, empty or "/" pathname, become "*": a grant names an origin, and every
    // page of that origin must match, whatever its path, query or fragment.
    static Result<RemoteUrlPattern> parse(std::string_view text);

    // Never fails: anything that cannot be matched simply does not match.
    bool test(const url::Url& url) const;

    const std::string& text() const;

    bool operator==(const RemoteUrlPattern& other) const { return text() == other.text(); }

private:
    struct Compiled;
    explicit RemoteUrlPattern(std::shared_ptr<const Compiled> compiled)
        : m_compiled(std::move(compiled))
    {
    }

    std::shared_ptr<const Compiled> m_compiled;
};

// Where a grant entry applies: pages served by the application itself, or remote pages whose
// URL matches a pattern.
class ExecutionContext {
public:
    static ExecutionContext local() { return ExecutionContext(std::nullopt); }
    static ExecutionContext remote(RemoteUrlPattern url) { return ExecutionContext(std::move(url)); }

    bool is_local() const { return !m_url; }
    // The pattern of a remote context; null for a local one.
    const RemoteUrlPattern* remote_url() const { return m_url ? &*m_url : nullptr; }

    bool operator==(const ExecutionContext&) const = default;

private:
    explicit ExecutionContext(std::optional<RemoteUrlPattern> url)
        : m_url(std::move(url))
    {
    }

    std::optional<RemoteUrlPattern> m_url;
};

// One grant entry of a command.
struct ResolvedCommand {
    ExecutionContext context { ExecutionContext::local() };
    std::vector<support::GlobPattern> windows;
    std::vector<support::GlobPattern> webviews;
    std::optional<std::uint64_t> scope_id;
};

// The origin of a call: served locally, or a remote page with its (already parsed) URL.
class CallOrigin {
public:
    static CallOrigin local() { return CallOrigin(std::nullopt); }
    static CallOrigin remote(url::Url url) { return CallOrigin(std::move(url)); }

    bool is_local() const { return !m_url; }
    const url::Url* remote_url() const { return m_url ? &*m_url : nullptr; }

private:
    explicit CallOrigin(std::optional<url::Url> url)
        : m_url(std::move(url))
    {
    }

    std::optional<url::Url> m_url;
};

// The resolved access table: command key to its grant entries, in table order.
struct ResolvedAccess {
    OrderedMap<std::vector<ResolvedCommand>> allowed_commands;
    OrderedMap<std::vector<ResolvedCommand>> denied_commands;
    std::map<std::uint64_t, Scopes> command_scopes;
    // Plugin name to the scopes that apply to every command of that plugin.
    OrderedMap<Scopes> global_scopes;
};

}
