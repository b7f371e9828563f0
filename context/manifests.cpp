// The permission manifests, written as data: per plugin its commands and the members of its
// default set. Every command gets exactly two permissions, so they are generated, not listed.
#include "context/manifests.hpp"

#include <span>
#include <string>

namespace qdx {

using corvane::ipc::Manifest;
using corvane::ipc::Manifests;
using corvane::ipc::Permission;
using corvane::ipc::PermissionSet;

namespace {

    // A default set is either the listed permissions or the allow permission of every command.
    enum class Defaults { Listed, AllowEveryCommand };

    struct ManifestSource {
        std::string_view key;
        std::span<const std::string_view> commands;
        Defaults defaults;
        std::span<const std::string_view> default_members;
    };

    constexpr std::string_view core_defaults[] = {
        "core:path:default",
        "core:event:default",
        "core:window:default",
        "core:webview:default",
        "core:app:default",
        "core:image:default",
        "core:resources:default",
        "core:menu:default",
        "core:tray:default",
    };

    constexpr std::string_view app_commands[] = {
        "app_hide",
        "app_show",
        "bundle_type",
        "default_window_icon",
        "fetch_data_store_identifiers",
        "identifier",
        "name",
        "register_listener",
        "remove_data_store",
        "remove_listener",
        "set_app_theme",
        "set_dock_visibility",
        "supports_multiple_windows",
        "corvane_version",
        "version",
    };
    constexpr std::string_view app_defaults[] = {
        "allow-version",
        "allow-name",
        "allow-corvane-version",
        "allow-identifier",
        "allow-bundle-type",
        "allow-register-listener",
        "allow-remove-listener",
        "allow-supports-multiple-windows",
    };

    constexpr std::string_view event_commands[] = { "emit", "emit_to", "listen", "unlisten" };
    constexpr std::string_view event_defaults[] = { "allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to" };

    constexpr std::string_view image_commands[] = { "from_bytes", "from_path", "new", "rgba", "size" };
    constexpr std::string_view image_defaults[] = {
        "allow-new",
        "allow-from-bytes",
        "allow-from-path",
        "allow-rgba",
        "allow-size",
    };

    constexpr std::string_view menu_commands[] = {
        "append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text",
    };

    constexpr std::string_view path_commands[] = {
        "basename",
        "dirname",
        "extname",
        "is_absolute",
        "join",
        "normalize",
        "resolve",
        "resolve_directory",
    };

    constexpr std::string_view resources_commands[] = { "close" };
    constexpr std::string_view resources_defaults[] = { "allow-close" };

    constexpr std::string_view tray_commands[] = {
        "get_by_id",
        "new",
        "remove_by_id",
        "set_icon",
        "set_icon_as_template",
        "set_icon_with_as_template",
        "set_menu",
        "set_show_menu_on_left_click",
        "set_temp_dir_path",
        "set_title",
        "set_tooltip",
        "set_visible",
    };

    constexpr std::string_view webview_commands[] = {
        "clear_all_browsing_data",
        "create_webview",
        "create_webview_window",
        "get_all_webviews",
        "internal_toggle_devtools",
        "print",
        "reparent",
        "set_webview_auto_resize",
        "set_webview_background_color",
        "set_webview_focus",
        "set_webview_position",
        "set_webview_size",
        "set_webview_zoom",
        "webview_close",
        "webview_hide",
        "webview_position",
        "webview_show",
        "webview_size",
    };
    constexpr std::string_view webview_defaults[] = {
        "allow-get-all-webviews",
        "allow-webview-position",
        "allow-webview-size",
        "allow-internal-toggle-devtools",
    };

    constexpr std::string_view window_commands[] = {
        "activity_name",
        "available_monitors",
        "center",
        "close",
        "create",
        "current_monitor",
        "cursor_position",
        "destroy",
        "get_all_windows",
        "hide",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "maximize",
        "minimize",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "request_user_attention",
        "scale_factor",
        "scene_identifier",
        "set_always_on_bottom",
        "set_always_on_top",
        "set_background_color",
        "set_badge_count",
        "set_badge_label",
        "set_closable",
        "set_content_protected",
        "set_cursor_grab",
        "set_cursor_icon",
        "set_cursor_position",
        "set_cursor_visible",
        "set_decorations",
        "set_effects",
        "set_enabled",
        "set_focus",
        "set_focusable",
        "set_fullscreen",
        "set_icon",
        "set_ignore_cursor_events",
        "set_max_size",
        "set_maximizable",
        "set_min_size",
        "set_minimizable",
        "set_overlay_icon",
        "set_position",
        "set_progress_bar",
        "set_resizable",
        "set_shadow",
        "set_simple_fullscreen",
        "set_size",
        "set_size_constraints",
        "set_skip_taskbar",
        "set_theme",
        "set_title",
        "set_title_bar_style",
        "set_visible_on_all_workspaces",
        "show",
        "start_dragging",
        "start_resize_dragging",
        "theme",
        "title",
        "toggle_maximize",
        "unmaximize",
        "unminimize",
    };
    // Only the read-only window queries are granted by default; everything that changes the
    // window needs an explicit permission.
    constexpr std::string_view window_defaults[] = {
        "allow-get-all-windows",
        "allow-scale-factor",
        "allow-inner-position",
        "allow-outer-position",
        "allow-inner-size",
        "allow-outer-size",
        "allow-is-fullscreen",
        "allow-is-minimized",
        "allow-is-maximized",
        "allow-is-focused",
        "allow-is-decorated",
        "allow-is-resizable",
        "allow-is-maximizable",
        "allow-is-minimizable",
        "allow-is-closable",
        "allow-is-visible",
        "allow-is-enabled",
        "allow-title",
        "allow-current-monitor",
        "allow-primary-monitor",
        "allow-monitor-from-point",
        "allow-available-monitors",
        "allow-cursor-position",
        "allow-theme",
        "allow-is-always-on-top",
        "allow-activity-name",
        "allow-scene-identifier",
        "allow-internal-toggle-maximize",
    };

    constexpr std::string_view deep_link_commands[] = { "get_current", "is_registered", "register", "unregister" };
    constexpr std::string_view deep_link_defaults[] = { "allow-get-current" };

    constexpr std::string_view log_commands[] = { "log" };
    constexpr std::string_view log_defaults[] = { "allow-log" };

    constexpr std::string_view notification_commands[] = {
        "batch",
        "cancel",
        "check_permissions",
        "create_channel",
        "delete_channel",
        "get_active",
        "get_pending",
        "is_permission_granted",
        "list_channels",
        "notify",
        "permission_state",
        "register_action_types",
        "register_listener",
        "remove_active",
        "request_permission",
        "show",
    };

    const ManifestSource sources[] = {
        { "core", {}, Defaults::Listed, core_defaults },
        { "core:app", app_commands, Defaults::Listed, app_defaults },
        { "core:event", event_commands, Defaults::Listed, event_defaults },
        { "core:image", image_commands, Defaults::Listed, image_defaults },
        { "core:menu", menu_commands, Defaults::AllowEveryCommand, {} },
        { "core:path", path_commands, Defaults::AllowEveryCommand, {} },
        { "core:resources", resources_commands, Defaults::Listed, resources_defaults },
        { "core:tray", tray_commands, Defaults::AllowEveryCommand, {} },
        { "core:webview", webview_commands, Defaults::Listed, webview_defaults },
        { "core:window", window_commands, Defaults::Listed, window_defaults },
        { "deep-link", deep_link_commands, Defaults::Listed, deep_link_defaults },
        { "log", log_commands, Defaults::Listed, log_defaults },
        { "notification", notification_commands, Defaults::AllowEveryCommand, {} },
    };

    // Permission identifiers are kebab-case: "set_as_app_menu" -> "set-as-app-menu".
    std::string kebab(std::string_view command)
    {
        std::string text(command);
        for (auto& c : text) {
            if (c == '_')
                c = '-';
        }
        return text;
    }

    Manifest build(const ManifestSource& source)
    {
        Manifest manifest;
        PermissionSet defaults { .identifier = "default", .description = {}, .permissions = {} };
        for (const auto command : source.commands) {
            const auto name = kebab(command);
            Permission allow { .identifier = "allow-" + name,
                .description = std::nullopt,
                .commands = { .allow = { std::string(command) }, .deny = {} },
                .scope = std::nullopt,
                .platforms = std::nullopt };
            Permission deny { .identifier = "deny-" + name,
                .description = std::nullopt,
                .commands = { .allow = {}, .deny = { std::string(command) } },
                .scope = std::nullopt,
                .platforms = std::nullopt };
            if (source.defaults == Defaults::AllowEveryCommand)
                defaults.permissions.push_back(allow.identifier);
            manifest.permissions.emplace(allow.identifier, std::move(allow));
            manifest.permissions.emplace(deny.identifier, std::move(deny));
        }
        for (const auto member : source.default_members)
            defaults.permissions.emplace_back(member);
        manifest.default_permission = std::move(defaults);
        return manifest;
    }

}

std::string_view plugin_of_manifest(std::string_view manifest_key)
{
    constexpr std::string_view core_prefix = "core:";
    if (manifest_key.starts_with(core_prefix))
        return manifest_key.substr(core_prefix.size());
    return manifest_key;
}

Manifests make_manifests()
{
    Manifests manifests;
    for (const auto& source : sources)
        manifests.emplace(std::string(source.key), build(source));
    return manifests;
}

}
