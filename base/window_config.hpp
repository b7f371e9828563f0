// WindowConfig: the description of one window and its web view, as compiled into the
// application and as a page sends it when it asks for a new window. A plain value; any thread
// may use its own copies.
#pragma once

#include "base/error.hpp"
#include "base/geometry.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "support/url/url.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corvane {

// What a web view loads: a path inside the application's own assets, a remote page, or a URL
// of a scheme that the application serves itself.
struct WebviewUrl {
    enum class Kind { App, External, CustomProtocol };

    Kind kind { Kind::App };
    std::filesystem::path app_path { "index.html" }; // for App
    url::Url url; // for External and CustomProtocol

    static WebviewUrl app(std::filesystem::path path) { return { Kind::App, std::move(path), {} }; }
    static WebviewUrl external(url::Url url) { return { Kind::External, {}, std::move(url) }; }
    static WebviewUrl custom_protocol(url::Url url) { return { Kind::CustomProtocol, {}, std::move(url) }; }

    // An absolute http(s) URL is a remote page, any other absolute URL one of a custom scheme,
    // and everything else a path into the assets.
    static WebviewUrl from_text(std::string_view text);

    bool operator==(const WebviewUrl&) const = default;
};

struct PreventOverflowMargin {
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };

    bool operator==(const PreventOverflowMargin&) const = default;
};

// Keep the window inside the monitor's work area: on or off, or with a margin to keep free.
using PreventOverflow = std::variant<bool, PreventOverflowMargin>;

using runtime::Color;
using runtime::LogicalPosition;
using runtime::Theme;

enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class ScrollBarStyle { Default, FluentOverlay };
enum class BackgroundThrottlingPolicy { Disabled, Suspend, Throttle };

enum class WindowEffectState { FollowsWindowActiveState, Active, Inactive };

struct WindowEffectsConfig {
    // Effect names as the page writes them ("sidebar", "mica", ...); the platform layer applies
    // the ones it knows.
    std::vector<std::string> effects;
    std::optional<WindowEffectState> state;
    std::optional<double> radius;
    std::optional<Color> color;

    bool operator==(const WindowEffectsConfig&) const = default;
};

struct WindowConfig {
    std::string label { "main" };
    bool create { true };
    WebviewUrl url;
    std::optional<std::string> user_agent;
    bool drag_drop_enabled { true };
    bool center { false };
    std::optional<double> x;
    std::optional<double> y;
    double width { 800 };
    double height { 600 };
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;
    std::optional<PreventOverflow> prevent_overflow;
    bool resizable { true };
    bool maximizable { true };
    bool minimizable { true };
    bool closable { true };
    std::string title { "Corvane App" };
    bool fullscreen { false };
    bool focus { true };
    bool focusable { true };
    bool transparent { false };
    bool maximized { false };
    bool visible { true };
    bool decorations { true };
    bool always_on_bottom { false };
    bool always_on_top { false };
    bool visible_on_all_workspaces { false };
    bool content_protected { false };
    bool skip_taskbar { false };
    std::optional<std::string> window_classname;
    std::optional<Theme> theme;
    TitleBarStyle title_bar_style { TitleBarStyle::Visible };
    std::optional<LogicalPosition> traffic_light_position;
    bool hidden_title { false };
    bool accept_first_mouse { false };
    std::optional<std::string> tabbing_identifier;
    std::optional<std::string> additional_browser_args;
    bool shadow { true };
    std::optional<WindowEffectsConfig> window_effects;
    bool incognito { false };
    std::optional<std::string> parent;
    std::optional<url::Url> proxy_url;
    bool zoom_hotkeys_enabled { false };
    bool browser_extensions_enabled { false };
    bool use_https_scheme { false };
    std::optional<bool> devtools;
    std::optional<Color> background_color;
    std::optional<BackgroundThrottlingPolicy> background_throttling;
    bool javascript_disabled { false };
    bool allow_link_preview { true };
    bool disable_input_accessory_view { false };
    std::optional<std::filesystem::path> data_directory;
    std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
    ScrollBarStyle scroll_bar_style { ScrollBarStyle::Default };
    std::optional<std::string> activity_name;
    std::optional<std::string> created_by_activity_name;
    std::optional<std::string> requested_by_scene_identifier;
    bool general_autofill_enabled { true };

    // Reads a JSON object: camelCase keys (most also in kebab-case), missing keys take the
    // defaults above, null clears an optional. An unknown or repeated key, or a value of the
    // wrong shape, is an Error::json naming the key.
    static Result<WindowConfig> from_json(const Json& json);

    bool operator==(const WindowConfig&) const = default;
};

}
