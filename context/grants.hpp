// The application's grants: which permissions the page gets, from which origins, in which
// windows; and their resolution into the access table that the access check reads.
#pragma once

#include "base/result.hpp"
#include "ipc/acl.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace qdx {

// One grant: permissions or permission sets ("core:default", "core:window:allow-title"),
// given to windows whose label matches one of `windows`, for local pages when `local` is set
// and for remote pages matching one of `remote_urls` (URL Pattern texts).
struct Grant {
    std::vector<std::string> permissions;
    std::vector<std::string> windows;
    bool local { true };
    std::vector<std::string> remote_urls;
};

// The URL Pattern texts of the remote pages that may call the bridge.
struct RemoteOrigins {
    std::string production;
    std::string development;
    std::string lan;
};

// Derives the patterns from the production and development page URLs: every page of the
// production origin, every page of the development server, and the development server's
// port on any host of the 192.168.0.0/16 private range.
corvane::Result<RemoteOrigins> remote_origins(std::string_view gateway_url, std::string_view dev_url);

// Which build the grant is for: only a development build grants the development server and its
// address on the local network, since in a release anything listening there would be granted.
enum class Variant { Production, Development };

// The program's one grant: the production gateway, plus the two development patterns in a
// development build.
Grant application_grant(const RemoteOrigins& origins, Variant variant);

// Expands each grant's permissions through the manifests and lists, per command key, one entry
// per context of the grant (local first, then the remote patterns in order). A permission or
// set that no manifest defines, or a pattern that does not parse, is an error.
corvane::Result<corvane::ipc::ResolvedAccess> resolve_grants(
    const corvane::ipc::Manifests& manifests, const std::vector<Grant>& grants);

}
