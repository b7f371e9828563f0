// Config: the application's compiled-in configuration, as far as the running program reads it.
// Built once at start-up and then only read; the application manager hands out const access.
#pragma once

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/window_config.hpp"
#include "support/url/url.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corvane {

struct SecurityConfig {
    // Whether pages get the script that freezes Object.prototype before their own code runs.
    bool freeze_prototype { false };
    // The content security policy added to locally served pages; none when absent.
    std::optional<std::string> csp;
    // Origins the main window may also show, for a sign-in flow that passes through another
    // site (https only). Their pages are shown, never granted commands.
    std::vector<url::Url> navigation_origins {};
};

struct AppConfig {
    std::vector<WindowConfig> windows;
    SecurityConfig security;
};

// Where the page comes from: a URL to load, a directory of assets, or a list of asset files.
struct FrontendDist {
    struct Directory {
        std::filesystem::path path;
    };
    struct Files {
        std::vector<std::filesystem::path> paths;
    };

    std::variant<url::Url, Directory, Files> value;

    const url::Url* url() const { return std::get_if<url::Url>(&value); }
};

struct BuildConfig {
    // The development server; kept for the tooling, the running program does not load it.
    std::optional<url::Url> dev_url;
    std::optional<FrontendDist> frontend_dist;
};

// Packaging settings. The running program reads none of them; they describe what the
// packaging step produces.
struct BundleConfig {
    bool active { false };
    std::vector<std::string> icon;
    std::optional<std::string> publisher;
    std::optional<std::string> category;
    std::optional<std::string> short_description;
    std::optional<std::string> long_description;
    std::vector<std::string> resources;
    // FIXME: the per-platform packaging sections (macOS, iOS, RPM) are not modelled yet; they
    // only ever hold their defaults here.
};

struct Config {
    std::optional<std::string> product_name;
    std::optional<std::string> version;
    std::string identifier;
    AppConfig app;
    BuildConfig build;
    BundleConfig bundle;
    // Plugin name to its configuration; a plugin without an entry is initialized with null.
    std::map<std::string, Json, std::less<>> plugins;

    // The plugin's entry, or null.
    Json plugin_config(std::string_view plugin) const;
};

}
