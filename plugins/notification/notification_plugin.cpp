// The notification command family.
#include "plugins/notification/notification_plugin.hpp"

#include "core/app_manager.hpp"
#include "ipc/bridge_scripts.hpp"
#include "plugins/notification/notification_builder.hpp"
#include "plugins/notification/notification_data.hpp"

namespace qdx::notification {

using corvane::Json;
using corvane::Result;

NotificationPlugin::NotificationPlugin(std::shared_ptr<Notifier> notifier)
    : CommandPlugin("notification")
    , m_notifier(std::move(notifier))
{
    set_script(corvane::ipc::notification_plugin_script());

    add_command("notify", [this](corvane::ipc::Invoke& invoke) {
        auto data = corvane::arguments(invoke).required_with<NotificationData>("options", read_notification_data);
        if (!data)
            return invoke.resolver.respond(corvane::fail(data.error()));
        auto const state = app().manager().state().get<Notification>();
        auto delivery = state ? state->notifier() : m_notifier;
        corvane::spawn_command(
            invoke, [app = app(), notifier = std::move(delivery), data = std::move(*data)]() mutable -> Result<Json> {
                NotificationBuilder builder(std::move(app), std::move(notifier));
                builder.set_data(std::move(data));
                builder.show();
                return Json();
            });
    });
    add_command("request_permission", [](corvane::ipc::Invoke& invoke) {
        corvane::spawn_command(invoke, [] { return Result<Json>(Json("granted")); });
    });
    add_command("is_permission_granted",
        [](corvane::ipc::Invoke& invoke) { corvane::spawn_command(invoke, [] { return Result<Json>(Json(true)); }); });
}

Result<void> NotificationPlugin::setup(const corvane::AppHandle& app, const Json& config)
{
    (void)config;
    app.manager().state().manage(std::make_shared<Notification>(m_notifier));
    return {};
}

}
