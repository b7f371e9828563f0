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

namespace {

    using corvane::CommandPlugin;
    using corvane::Grant;
    using corvane::pool_command;
    using corvane::PoolWork;
    using corvane::unhandled_command;

}

// The options are decoded on the main thread; the notification is built and handed over on the
// task pool.
Result<PoolWork> NotificationPlugin::notify(corvane::ipc::Invoke& invoke)
{
    // The options are decoded here, before any work is queued, so a malformed field fails the call
    // with read_notification_data's cause text and nothing is shown.
    auto data = corvane::arguments(invoke).required_with<NotificationData>("options", read_notification_data);
    if (!data)
        return corvane::fail(data.error());
    // The lambda holds the app handle and the decoded data by value, so it can run later on the
    // task pool after `invoke` is gone. It is `mutable` so the data can be moved into the builder.
    return corvane::answer_with(
        [app = app(), data = std::move(*data)]() mutable -> Result<Json> {
            NotificationBuilder builder(std::move(app));
            builder.set_data(std::move(data));
            // The page gets null as soon as show() returns; nothing that happens during delivery
            // is passed back in this answer.
            builder.show();
            return Json();
        });
}

namespace {

    // Answers "granted" every time without asking the user, since the desktop has no permission
    // dialog.
    Result<PoolWork> request_permission(CommandPlugin&, corvane::ipc::Invoke&)
    {
        return corvane::answer_with([] { return Result<Json>(Json("granted")); });
    }

    // Answers true every time, which matches what request_permission reports.
    Result<PoolWork> is_permission_granted(CommandPlugin&, corvane::ipc::Invoke&)
    {
        return corvane::answer_with([] { return Result<Json>(Json(true)); });
    }

}

NotificationPlugin::NotificationPlugin()
    : CommandPlugin("notification", commands())
{
    set_script(corvane::ipc::notification_plugin_script());
}

std::span<const corvane::CommandSpec> NotificationPlugin::commands()
{
    // The default set grants every command, in this order.
    static constexpr corvane::CommandSpec notification_commands[] = {
        unhandled_command("batch", Grant::Default),
        unhandled_command("cancel", Grant::Default),
        unhandled_command("check_permissions", Grant::Default),
        unhandled_command("create_channel", Grant::Default),
        unhandled_command("delete_channel", Grant::Default),
        unhandled_command("get_active", Grant::Default),
        unhandled_command("get_pending", Grant::Default),
        pool_command("is_permission_granted", is_permission_granted, Grant::Default),
        unhandled_command("list_channels", Grant::Default),
        pool_command("notify", corvane::member<&NotificationPlugin::notify>, Grant::Default),
        unhandled_command("permission_state", Grant::Default),
        unhandled_command("register_action_types", Grant::Default),
        unhandled_command("register_listener", Grant::Default),
        unhandled_command("remove_active", Grant::Default),
        pool_command("request_permission", request_permission, Grant::Default),
        unhandled_command("show", Grant::Default),
    };
    // The array is static, so the span still points at live data after this function returns.
    return notification_commands;
}

void NotificationPlugin::on_run_event(const corvane::AppHandle& app, const corvane::runtime::RunEvent& event)
{
    // Every other run event is ignored; only a download that ended becomes a notification.
    auto const* ended = std::get_if<corvane::runtime::run_event::DownloadEnded>(&event);
    if (!ended)
        return;
    // The builder's data is filled in field by field here. Title and body have to be set before
    // platform_notification() reads them.
    NotificationBuilder builder(app);
    std::filesystem::path const path(ended->path);
    // Only the file's own name is shown, so "/home/u/Downloads/a.zip" gives "a.zip". A path that
    // ends in a separator gives an empty name.
    std::string const name = path.filename().string();
    PlatformNotification notification;
    if (ended->failure) {
        builder.data().title = "Download failed";
        // With a name the body reads like "a.zip: reason". With an empty name it is just the
        // failure text.
        builder.data().body = name.empty() ? *ended->failure : name + ": " + *ended->failure;
        notification = builder.platform_notification();
    } else {
        builder.data().title = "Download finished";
        builder.data().body = name;
        notification = builder.platform_notification();
        // g_filename_to_uri turns the parent folder into a file URI. If it returns null, the
        // notification gets no click action. The GLib string is copied into `open_on_click` before
        // g_free releases it.
        if (gchar* folder = g_filename_to_uri(path.parent_path().c_str(), nullptr, nullptr)) {
            notification.open_on_click = folder;
            g_free(folder);
        }
    }
    // Both branches reach this point, so a notification is posted whether the download succeeded
    // or failed.
    builder.post(std::move(notification));
}

}
