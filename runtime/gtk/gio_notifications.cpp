// Notifications through the freedesktop notification service on the session bus.
#include "runtime/gtk/gio_notifications.hpp"

#include "base/log.hpp"

#include <functional>
#include <gio/gio.h>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

namespace corvane::runtime::gtk {

namespace {

    // Bus name, object path and interface of the notification service; all calls and signal
    // subscriptions below address these three.
    constexpr char const* service_name = "org.freedesktop.Notifications";
    constexpr char const* service_path = "/org/freedesktop/Notifications";
    constexpr char const* service_interface = "org.freedesktop.Notifications";
    // Let the service pick how long the notification stays.
    constexpr gint32 default_expiry = -1;

    // Sole ownership of what GLib hands over, released with its own free function.
    template <auto Free>
    struct Release {
        // The deleter only runs for non-null pointers, as with any std::unique_ptr, so a null GLib
        // result needs no check before it is wrapped.
        template <typename T>
        void operator()(T* value) const
        {
            Free(value);
        }
    };
    template <typename T, auto Free>
    using Owned = std::unique_ptr<T, Release<Free>>;
    using ErrorPtr = Owned<GError, g_error_free>;
    using VariantPtr = Owned<GVariant, g_variant_unref>;
    using ConnectionPtr = Owned<GDBusConnection, g_object_unref>;

    // What the process knows of the service, on the main thread: whether it reads the body as
    // markup (asked once with GetCapabilities, asked again when the service changes hands), and
    // what a click on each of its notifications does: open a URI, or (none) bring the window
    // back, with the activation token the service sends just before, if it sends one.
    struct Service {
        // Unset means not known yet: the next notification first asks GetCapabilities; set means
        // notifications go straight to Notify.
        std::optional<bool> body_markup;
        // A watch id of zero means the bus watch and signal subscription are not yet in place;
        // bus_ready installs both the first time through.
        guint watch { 0 };
        guint actions { 0 };
        // Filled only when Notify replies with an id; emptied per id on NotificationClosed or a
        // default click, and entirely when the service leaves the bus.
        std::map<guint32, std::optional<std::string>> open_on_click;
        // Tokens wait here until that notification is clicked or closed.
        std::map<guint32, std::string> activation_tokens;
    };

    // A function-local static, built on first use and shared by every callback in this file.
    Service& service()
    {
        static Service state;
        return state;
    }

    std::function<void(const std::string&)>& opener()
    {
        // Empty unless a test sets it; while empty, a click that opens a URI goes to the desktop's
        // default handler.
        static std::function<void(const std::string&)> open;
        return open;
    }

    // What a click on a notification that opens nothing does: the handler of the latest one,
    // given the activation token.
    NotificationClicked& presenter()
    {
        // Each show_notification replaces this handler, so a click on an older notification that
        // opens nothing runs the latest one.
        static NotificationClicked present;
        return present;
    }

    std::string escaped(const std::string& text)
    {
        // The explicit length escapes the whole string; the escaped copy is GLib's and freed when
        // it goes out of scope, after std::string has copied it.
        Owned<gchar, g_free> const escaped_text(g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size())));
        return escaped_text.get();
    }

    // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout).
    GVariant* notify_parameters(const PlatformNotification& notification, bool body_markup)
    {
        // Hints always carry desktop-entry set to the identity; sound-name is added only when a
        // sound was given.
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(notification.identity.c_str()));
        if (notification.sound)
            g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(notification.sound->c_str()));
        // The body is the page's plain text: "x < y & z" must arrive as written.
        std::string const body = body_markup ? escaped(notification.body.value_or("")) : notification.body.value_or("");
        // "default" is the action of a click on the notification itself.
        char const* click_actions[] = { "default", "Open", nullptr };
        // Per the notification spec, actions alternate identifier and label, so these two strings
        // form one action, "default", labelled "Open".
        GVariant* actions = g_variant_new_strv(click_actions, 2);
        // replaces_id 0 asks for a new notification; a missing title or body is sent as an empty
        // string; the actions variant and the hints builder are consumed by this call.
        return g_variant_new("(susss@asa{sv}i)", notification.identity.c_str(), guint32 { 0 }, notification.icon.c_str(),
            notification.title.value_or("").c_str(), body.c_str(), actions, &hints, default_expiry);
    }

    void notified(GObject* source, GAsyncResult* result, gpointer data)
    {
        // Takes back the heap optional that notify allocated, so it is freed whether or not the
        // service replied.
        std::unique_ptr<std::optional<std::string>> open_on_click(static_cast<std::optional<std::string>*>(data));
        GError* raw_error = nullptr;
        VariantPtr const reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error));
        ErrorPtr error(raw_error);
        if (reply) {
            guint32 id = 0;
            g_variant_get(reply.get(), "(u)", &id);
            // The entry is recorded only now, so an ActionInvoked that arrives before this reply
            // finds nothing and is ignored.
            service().open_on_click[id] = *open_on_click;
            return;
        }
        // A refused notification is only logged; nothing is recorded for it.
        log::debug(std::string("the notification service did not take a notification: ")
            + (error ? error->message : "no reason given"));
    }

    void notify(GDBusConnection* connection, const PlatformNotification& notification)
    {
        // An unknown markup capability is treated as no markup, so the body is sent unescaped; the
        // URI to open, or none, rides along to notified on the heap.
        g_dbus_connection_call(connection, service_name, service_path, service_interface, "Notify",
            notify_parameters(notification, service().body_markup.value_or(false)), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, notified, new std::optional<std::string>(notification.open_on_click));
    }

    // A new owner may read bodies differently, so only the capability is forgotten and is asked
    // again on the next notification.
    void service_changed(GDBusConnection*, const gchar*, const gchar*, gpointer) { service().body_markup.reset(); }
    void service_gone(GDBusConnection*, const gchar*, gpointer)
    {
        // With the service gone, its notification ids mean nothing, so pending clicks and tokens
        // are dropped as well.
        service().body_markup.reset();
        service().open_on_click.clear();
        service().activation_tokens.clear();
    }

    // ActivationToken(id, token), ActionInvoked(id, action_key) and NotificationClosed(id, reason).
    void signalled(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GVariant* parameters,
        gpointer)
    {
        auto& clicks = service().open_on_click;
        guint32 id = 0;
        // Each signal's argument types are checked before g_variant_get, so a signal with other
        // arguments falls through and is ignored.
        if (std::string_view(name) == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
            g_variant_get(parameters, "(uu)", &id, nullptr);
            clicks.erase(id);
            service().activation_tokens.erase(id);
            return;
        }
        if (std::string_view(name) == "ActivationToken" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
            char const* token = nullptr;
            // The `&s` form borrows the string from the variant; it is copied into the map before
            // the variant goes away.
            g_variant_get(parameters, "(u&s)", &id, &token);
            service().activation_tokens[id] = token;
            return;
        }
        // Any other signal name, or an ActionInvoked with other arguments, is ignored.
        if (std::string_view(name) != "ActionInvoked" || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)")))
            return;
        char const* action = nullptr;
        g_variant_get(parameters, "(u&s)", &id, &action);
        auto const found = clicks.find(id);
        // Only a click on the notification itself acts; another action key leaves the entry in
        // place.
        if (found == clicks.end() || std::string_view(action) != "default")
            return;
        // The URI is copied and the entry erased before any handler runs, so a repeated click on
        // the same id does nothing.
        std::optional<std::string> const uri = found->second;
        clicks.erase(found);
        // Extracting also removes the token; with none received, the presenter gets an empty
        // string.
        auto const token = service().activation_tokens.extract(id);
        if (!uri) {
            if (presenter())
                presenter()(token ? token.mapped() : std::string());
            return;
        }
        // When set, the opener takes the URI instead of the desktop's launcher.
        if (opener()) {
            opener()(*uri);
            return;
        }
        GError* raw_error = nullptr;
        // Launch failures are logged, not reported to the page.
        if (!g_app_info_launch_default_for_uri(uri->c_str(), nullptr, &raw_error)) {
            ErrorPtr error(raw_error);
            log::debug("could not open " + *uri + ": " + (error ? error->message : "no reason given"));
        }
    }

    // Carries the connection and the notification across the GetCapabilities round trip.
    struct Pending {
        ConnectionPtr connection;
        PlatformNotification notification;
    };

    void capabilities_known(GObject* source, GAsyncResult* result, gpointer data)
    {
        // If GetCapabilities fails, body_markup stays unset, so this notification goes out with an
        // unescaped body and the next one asks again.
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GError* raw_error = nullptr;
        VariantPtr const reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error));
        ErrorPtr error(raw_error);
        bool markup = false;
        if (reply) {
            VariantPtr const list(g_variant_get_child_value(reply.get(), 0));
            gsize count = 0;
            // The array is ours, its strings the variant's.
            Owned<const gchar*, g_free> const capabilities(g_variant_get_strv(list.get(), &count));
            // Example: a reply of ["actions", "body-markup"] sets markup to true; a list without
            // "body-markup" sets it to false.
            for (gsize i = 0; i < count; ++i)
                markup = markup || std::string_view(capabilities.get()[i]) == "body-markup";
            service().body_markup = markup;
        }
        // The notification is sent whether or not the capabilities were learned.
        notify(pending->connection.get(), pending->notification);
    }

    void bus_ready(GObject*, GAsyncResult* result, gpointer data)
    {
        std::unique_ptr<PlatformNotification> notification(static_cast<PlatformNotification*>(data));
        GError* raw_error = nullptr;
        ConnectionPtr connection(g_bus_get_finish(result, &raw_error));
        ErrorPtr error(raw_error);
        if (!connection) {
            log::debug(
                std::string("no session bus for notifications: ") + (error ? error->message : "no reason given"));
            return;
        }
        // By default losing the session bus would end the whole process.
        g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
        // Strings are UTF-8 on D-Bus; a page's text that is not would abort the call in GLib.
        bool const valid = g_utf8_validate(notification->identity.c_str(), -1, nullptr)
            && g_utf8_validate(notification->icon.c_str(), -1, nullptr)
            && (!notification->title || g_utf8_validate(notification->title->c_str(), -1, nullptr))
            && (!notification->body || g_utf8_validate(notification->body->c_str(), -1, nullptr))
            && (!notification->sound || g_utf8_validate(notification->sound->c_str(), -1, nullptr))
            && (!notification->open_on_click || g_utf8_validate(notification->open_on_click->c_str(), -1, nullptr));
        // An invalid field drops the whole notification before any bus call is made.
        if (!valid) {
            log::debug("dropped a notification whose text is not UTF-8");
            return;
        }
        auto& known = service();
        // The watch and subscription are made once, on the first connection that reaches this
        // point; later calls reuse them.
        if (known.watch == 0) {
            known.watch = g_bus_watch_name_on_connection(connection.get(), service_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                service_changed, service_gone, nullptr, nullptr);
            known.actions = g_dbus_connection_signal_subscribe(connection.get(), service_name, service_interface, nullptr,
                service_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, signalled, nullptr, nullptr);
        }
        // With the capability already known, the notification goes out without another round trip.
        if (known.body_markup) {
            notify(connection.get(), *notification);
            return;
        }
        // The pointer is taken in its own statement because the order in which function arguments
        // are evaluated is unspecified, and the same call moves the connection into Pending.
        GDBusConnection* bus = connection.get();
        g_dbus_connection_call(bus, service_name, service_path, service_interface, "GetCapabilities", nullptr,
            G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, capabilities_known,
            new Pending { std::move(connection), std::move(*notification) });
    }

}

void GioNotifications::show_notification(PlatformNotification notification, NotificationClicked on_click)
{
    // Replaced on every call; see presenter() for what that means for older notifications.
    presenter() = std::move(on_click);
    // Starts the chain: bus_ready, optionally GetCapabilities and capabilities_known, then Notify
    // and notified; the notification lives on the heap until bus_ready takes it back.
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, bus_ready, new PlatformNotification(std::move(notification)));
}

// Routes URI clicks to the given function instead of the default launcher; an empty function
// restores the launcher.
void GioNotifications::set_opener_for_tests(std::function<void(const std::string&)> open) { opener() = std::move(open); }

}
