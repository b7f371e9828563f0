// The app command family.
#include "plugins/app/app_plugin.hpp"

#include "core/app_manager.hpp"
#include "plugins/app/bundle_type.hpp"

namespace corvane::plugins {

namespace {

    // The arguments of these commands are ignored, whatever the page sends.

    void app_name(CommandPlugin& family, ipc::Invoke& invoke)
    {
        // Answers with the name from the manager's package information as a JSON string; like
        // every handler here, it never reads the invoke's arguments.
        invoke.resolver.resolve(Json(family.app().manager().package_info().name));
    }

    void app_version(CommandPlugin& family, ipc::Invoke& invoke)
    {
        // The version is turned into text with to_string first, so the page receives a string
        // rather than a structured version.
        invoke.resolver.resolve(Json(family.app().manager().package_info().version.to_string()));
    }

    // Reports the framework constant corvane_version from the header, not the application's own
    // version.
    void app_corvane_version(CommandPlugin&, ipc::Invoke& invoke) { invoke.resolver.resolve(Json(corvane_version)); }

    void app_identifier(CommandPlugin& family, ipc::Invoke& invoke)
    {
        // The identifier is read from the application's configuration, not from the package
        // information used by name and version.
        invoke.resolver.resolve(Json(family.app().manager().config().identifier));
    }

    void app_bundle_type(CommandPlugin&, ipc::Invoke& invoke)
    {
        // bundle_type() reads the marker in memory on each call, so an untouched or unrecognised
        // marker reports "app".
        invoke.resolver.resolve(Json(bundle_type_name(bundle_type())));
    }

    // Always answers true; no window or platform state is consulted.
    void app_supports_multiple_windows(CommandPlugin&, ipc::Invoke& invoke) { invoke.resolver.resolve(Json(true)); }

    // The default set in its own order.
    constexpr CommandSpec app_commands[] = {
        plain_command("version", app_version, Grant::Default),
        plain_command("name", app_name, Grant::Default),
        plain_command("corvane_version", app_corvane_version, Grant::Default),
        plain_command("identifier", app_identifier, Grant::Default),
        plain_command("bundle_type", app_bundle_type, Grant::Default),
        unhandled_command("register_listener", Grant::Default),
        unhandled_command("remove_listener", Grant::Default),
        plain_command("supports_multiple_windows", app_supports_multiple_windows, Grant::Default),
        unhandled_command("app_hide", Grant::Explicit),
        unhandled_command("app_show", Grant::Explicit),
        unhandled_command("default_window_icon", Grant::Explicit),
        unhandled_command("fetch_data_store_identifiers", Grant::Explicit),
        unhandled_command("remove_data_store", Grant::Explicit),
        unhandled_command("set_app_theme", Grant::Explicit),
        unhandled_command("set_dock_visibility", Grant::Explicit),
    };

}

// The "app" family is registered with app_commands, where the unhandled entries carry a grant but
// no handler.
AppPlugin::AppPlugin()
    : CommandPlugin("app", app_commands)
{
}

// Returns the same static table the constructor registers, so the manifest and the dispatcher list
// identical commands.
std::span<const CommandSpec> AppPlugin::commands() { return app_commands; }

}
