// The permission manifests, made from the families' command tables: per plugin its commands,
// and in its default set the commands the table grants by default, in the table's order. Every
// command gets exactly two permissions, so they are generated, not listed.
#include "context/manifests.hpp"

#include "plugins/app/app_plugin.hpp"
#include "plugins/deep_link/deep_link_plugin.hpp"
#include "plugins/event/event_plugin.hpp"
#include "plugins/image/image_plugin.hpp"
#include "plugins/menu/menu_plugin.hpp"
#include "plugins/notification/notification_plugin.hpp"
#include "plugins/path/path_plugin.hpp"
#include "plugins/resources/resources_plugin.hpp"
#include "plugins/webview/webview_plugin.hpp"
#include "plugins/window/window_plugin.hpp"

#include <span>
#include <string>

namespace qdx {

namespace plugins = corvane::plugins;
namespace event = corvane::event;

using corvane::CommandSpec;
using corvane::Grant;
using corvane::unhandled_command;
using corvane::ipc::Manifest;
using corvane::ipc::Manifests;
using corvane::ipc::Permission;
using corvane::ipc::PermissionSet;

namespace {

    // These are the members of the "core" manifest's default set, so "core:default" expands into
    // each family's default set, including tray. Each entry is fully qualified, so
    // split_identifier sends it to its own manifest rather than to "core".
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

    // Families the framework's manifests describe that this program does not have.
    constexpr CommandSpec tray_commands[] = {
        unhandled_command("get_by_id", Grant::Default),
        unhandled_command("new", Grant::Default),
        unhandled_command("remove_by_id", Grant::Default),
        unhandled_command("set_icon", Grant::Default),
        unhandled_command("set_icon_as_template", Grant::Default),
        unhandled_command("set_icon_with_as_template", Grant::Default),
        unhandled_command("set_menu", Grant::Default),
        unhandled_command("set_show_menu_on_left_click", Grant::Default),
        unhandled_command("set_temp_dir_path", Grant::Default),
        unhandled_command("set_title", Grant::Default),
        unhandled_command("set_tooltip", Grant::Default),
        unhandled_command("set_visible", Grant::Default),
    };

    // The log family has one command, and it is granted by default.
    constexpr CommandSpec log_commands[] = { unhandled_command("log", Grant::Default) };

    // The spans only point at command tables and identifier arrays; build copies every name it
    // uses into std::string, so the Manifest it returns does not rely on them afterwards.
    struct ManifestSource {
        std::string_view key;
        std::span<const CommandSpec> commands;
        std::span<const std::string_view> default_members;
    };

    // Permission identifiers are kebab-case: "set_as_app_menu" -> "set-as-app-menu".
    std::string kebab(std::string_view command)
    {
        // Only underscores change; every other character is kept as is.
        std::string text(command);
        for (auto& c : text) {
            if (c == '_')
                c = '-';
        }
        return text;
    }

    // Each command gets "allow-<kebab>" and "deny-<kebab>", both naming the command in its
    // original form; for example, set_title gives "allow-set-title", which allows "set_title".
    // Every manifest gets a default set, even one whose commands are all granted by name only. If
    // a name repeats, emplace keeps the first permission under that identifier.
    Manifest build(const ManifestSource& source)
    {
        Manifest manifest;
        PermissionSet defaults { .identifier = "default", .description = {}, .permissions = {} };
        for (const auto& command : source.commands) {
            const auto name = kebab(command.name);
            Permission allow { .identifier = "allow-" + name,
                .description = std::nullopt,
                .commands = { .allow = { std::string(command.name) }, .deny = {} },
                .scope = std::nullopt,
                .platforms = std::nullopt };
            Permission deny { .identifier = "deny-" + name,
                .description = std::nullopt,
                .commands = { .allow = {}, .deny = { std::string(command.name) } },
                .scope = std::nullopt,
                .platforms = std::nullopt };
            // Only allow permissions enter the default set, in table order; a deny permission
            // takes effect only when a grant names it.
            if (command.grant == Grant::Default)
                defaults.permissions.push_back(allow.identifier);
            manifest.permissions.emplace(allow.identifier, std::move(allow));
            manifest.permissions.emplace(deny.identifier, std::move(deny));
        }
        // Explicit members such as core_defaults come after the generated allow permissions.
        for (const auto member : source.default_members)
            defaults.permissions.emplace_back(member);
        manifest.default_permission = std::move(defaults);
        return manifest;
    }

}

// Only a leading "core:" is stripped. "deep-link" stays as it is, and a plain "core" does not
// start with "core:", so it also stays "core".
std::string_view plugin_of_manifest(std::string_view manifest_key)
{
    constexpr std::string_view core_prefix = "core:";
    if (manifest_key.starts_with(core_prefix))
        return manifest_key.substr(core_prefix.size());
    return manifest_key;
}

// There are thirteen manifests keyed by manifest key, none repeated. The "core" manifest has no
// permissions of its own, only its default set. core_defaults does not include deep-link, log or
// notification, so their permissions apply only where a grant names them, as application_grant
// does with "notification:default".
Manifests make_manifests()
{
    ManifestSource const sources[] = {
        { "core", {}, core_defaults },
        { "core:app", plugins::AppPlugin::commands(), {} },
        { "core:event", event::EventPlugin::commands(), {} },
        { "core:image", plugins::ImagePlugin::commands(), {} },
        { "core:menu", plugins::MenuPlugin::commands(), {} },
        { "core:path", plugins::PathPlugin::commands(), {} },
        { "core:resources", plugins::ResourcesPlugin::commands(), {} },
        { "core:tray", tray_commands, {} },
        { "core:webview", plugins::WebviewPlugin::commands(), {} },
        { "core:window", plugins::WindowPlugin::commands(), {} },
        { "deep-link", plugins::DeepLinkPlugin::commands(), {} },
        { "log", log_commands, {} },
        { "notification", notification::NotificationPlugin::commands(), {} },
    };
    Manifests manifests;
    for (const auto& source : sources)
        manifests.emplace(std::string(source.key), build(source));
    return manifests;
}

}
