// The notification command family.
#include "plugins/notification/notification_plugin.hpp"

#include "core/app_manager.hpp"
#include "ipc/bridge_scripts.hpp"
#include "plugins/notification/notification_builder.hpp"
#include "plugins/notification/notification_data.hpp"

#include <filesystem>
#include <glib.h>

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

void NotificationPlugin::on_run_event(const corvane::AppHandle& app, const corvane::runtime::RunEvent& event)
{
    auto const* ended = std::get_if<corvane::runtime::run_event::DownloadEnded>(&event);
    if (!ended)
        return;
    auto const state = app.manager().state().get<Notification>();
    NotificationBuilder builder(app, state ? state->notifier() : m_notifier);
    std::filesystem::path const path(ended->path);
    std::string const name = path.filename().string();
    PlatformNotification notification;
    if (ended->failure) {
        builder.data().title = "Download failed";
        builder.data().body = name.empty() ? *ended->failure : name + ": " + *ended->failure;
        notification = builder.platform_notification();
    } else {
        builder.data().title = "Download finished";
        builder.data().body = name;
        notification = builder.platform_notification();
        if (gchar* folder = g_filename_to_uri(path.parent_path().c_str(), nullptr, nullptr)) {
            notification.open_on_click = folder;
            g_free(folder);
        }
    }
    builder.post(std::move(notification));
}

}
