// Notifications through the freedesktop notification service on the session bus.
#include "plugins/notification/gio_notifier.hpp"

#include "core/log.hpp"

#include <gio/gio.h>
#include <memory>

namespace qdx::notification {

namespace {

    // The bus name, object path and interface of the freedesktop notification service, used for
    // the single Notify call.
    constexpr char const* service_name = "org.freedesktop.Notifications";
    constexpr char const* service_path = "/org/freedesktop/Notifications";
    constexpr char const* service_interface = "org.freedesktop.Notifications";
    // Let the service pick how long the notification stays.
    constexpr gint32 default_expiry = -1;

    // Frees a GError taken from a GLib out-parameter; unique_ptr never calls the deleter for a
    // null pointer, so a call that set no error costs nothing.
    struct ErrorDeleter {
        void operator()(GError* error) const { g_error_free(error); }
    };
    using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;

    // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout).
    GVariant* notify_parameters(const PlatformNotification& notification)
    {
        // The hints carry the identity as desktop-entry, and sound-name only when a sound is set.
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(notification.identity.c_str()));
        if (notification.sound)
            g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(notification.sound->c_str()));
        // replaces_id 0 asks for a new notification rather than replacing one, a missing title or
        // body is sent as an empty string, the actions list is empty, and g_variant_new ends the
        // hints builder for the a{sv} argument.
        return g_variant_new("(susss@asa{sv}i)", notification.identity.c_str(), guint32 { 0 },
            notification.icon.c_str(), notification.title.value_or("").c_str(), notification.body.value_or("").c_str(),
            g_variant_new_strv(nullptr, 0), &hints, default_expiry);
    }

    // Completion of the Notify call: a reply is only released, and a failure is just logged at
    // debug level, so the page never hears of it.
    void notified(GObject* source, GAsyncResult* result, gpointer)
    {
        GError* raw_error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error);
        // Owning the error at once frees it on every return path.
        ErrorPtr error(raw_error);
        if (reply) {
            g_variant_unref(reply);
            return;
        }
        corvane::log::debug(std::string("the notification service did not take a notification: ")
            + (error ? error->message : "no reason given"));
    }

    void bus_ready(GObject*, GAsyncResult* result, gpointer data)
    {
        // Takes back ownership of the notification allocated in send, so it is freed on every
        // path, the no-bus one included.
        std::unique_ptr<PlatformNotification> notification(static_cast<PlatformNotification*>(data));
        GError* raw_error = nullptr;
        GDBusConnection* connection = g_bus_get_finish(result, &raw_error);
        ErrorPtr error(raw_error);
        if (!connection) {
            corvane::log::debug(
                std::string("no session bus for notifications: ") + (error ? error->message : "no reason given"));
            return;
        }
        // By default losing the session bus would end the whole process.
        g_dbus_connection_set_exit_on_close(connection, FALSE);
        // Strings are UTF-8 on D-Bus; a page's text that is not would abort the call in GLib.
        bool const valid = g_utf8_validate(notification->identity.c_str(), -1, nullptr)
            && g_utf8_validate(notification->icon.c_str(), -1, nullptr)
            && (!notification->title || g_utf8_validate(notification->title->c_str(), -1, nullptr))
            && (!notification->body || g_utf8_validate(notification->body->c_str(), -1, nullptr))
            && (!notification->sound || g_utf8_validate(notification->sound->c_str(), -1, nullptr));
        if (valid) {
            // The call is not waited on: no cancellable, the default timeout, and the expected
            // reply type (u) makes GLib treat a reply of any other shape as an error.
            g_dbus_connection_call(connection, service_name, service_path, service_interface, "Notify",
                notify_parameters(*notification), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, notified,
                nullptr);
        } else {
            corvane::log::debug("dropped a notification whose text is not UTF-8");
        }
        // Drops the connection reference that g_bus_get_finish returned.
        g_object_unref(connection);
    }

}

void GioNotifier::post(const corvane::AppHandle& app, PlatformNotification notification)
{
    // The bus lookup is started from the main thread; if that cannot be scheduled the notification
    // is dropped with a debug message.
    auto sent = app.runtime().run_on_main_thread(
        [notification = std::move(notification)]() mutable { send(std::move(notification)); });
    if (!sent)
        corvane::log::debug("dropped a notification: " + sent.error().text());
}

void GioNotifier::send(PlatformNotification notification)
{
    // The notification goes on the heap because it must outlive this call until bus_ready takes it
    // back.
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, bus_ready, new PlatformNotification(std::move(notification)));
}

}
