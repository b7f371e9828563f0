// Context: the compiled-in description of the application (configuration, assets, default
// window icon, package information, grants), built once on the start-up thread and then moved
// into the application manager, which owns it for the life of the process.
#pragma once

#include "base/config.hpp"
#include "base/package_info.hpp"
#include "ipc/runtime_authority.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The application's embedded files. This application's page is remote, so the set is empty
// and every lookup misses; the type stays so that a local page can be embedded later.
class EmbeddedAssets {
public:
    std::optional<std::span<const std::uint8_t>> get(std::string_view path) const
    {
        (void)path;
        return std::nullopt;
    }
};

using runtime::RgbaImage;

// How pages reach the bridge. Only the direct form exists: pages talk to the bridge with no
// isolation frame in between.
enum class Pattern { Brownfield };

struct Context {
    Config config;
    EmbeddedAssets assets;
    RgbaImage default_window_icon;
    PackageInfo package_info;
    Pattern pattern { Pattern::Brownfield };
    ipc::RuntimeAuthority runtime_authority;
    // Ready-made page objects for plugin APIs; none are injected when absent.
    std::optional<std::vector<std::string>> plugin_global_api_scripts;
};

}
