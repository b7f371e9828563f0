// The app command family.
#include "plugins/app/app_plugin.hpp"

#include "core/app_manager.hpp"
#include "plugins/app/bundle_type.hpp"

namespace corvane::plugins {

AppPlugin::AppPlugin()
    : CommandPlugin("app")
{
    // The arguments of these commands are ignored, whatever the page sends.
    add_command(
        "name", [this](ipc::Invoke& invoke) { invoke.resolver.resolve(Json(app().manager().package_info().name)); });
    add_command("version", [this](ipc::Invoke& invoke) {
        invoke.resolver.resolve(Json(app().manager().package_info().version.to_string()));
    });
    add_command("corvane_version", [](ipc::Invoke& invoke) { invoke.resolver.resolve(Json(corvane_version)); });
    add_command("identifier",
        [this](ipc::Invoke& invoke) { invoke.resolver.resolve(Json(app().manager().config().identifier)); });
    add_command(
        "bundle_type", [](ipc::Invoke& invoke) { invoke.resolver.resolve(Json(bundle_type_name(bundle_type()))); });
    add_command("supports_multiple_windows", [](ipc::Invoke& invoke) { invoke.resolver.resolve(Json(true)); });
}

}
