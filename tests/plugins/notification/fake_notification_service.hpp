// FakeNotificationService: a freedesktop notification service of the test's own, on the session
// bus of the process's environment (a bus the test started, with dbus-run-session). It owns the
// name `org.freedesktop.Notifications` and records every Notify call; the other members of the
// interface answer with fixed values. It runs on a thread of its own with its own main context,
// so the code under test can use the process's default context freely. Any thread may read the
// records. Notify answers the call's number, counting from 1.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <gio/gio.h>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qdx::notification::test {

// One recorded Notify call, with its fields in the order of the method's D-Bus arguments.
struct NotifyCall {
    std::string app_name;
    std::uint32_t replaces_id {};
    std::string app_icon;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;
    // String hints only (the GIO notifications send no others).
    std::map<std::string, std::string> hints;
    std::int32_t expire_timeout {};
};

// Construction blocks until the service thread has either claimed the bus name or given up; check
// failure() before relying on any calls.
class FakeNotificationService {
public:
    // `capabilities`: what GetCapabilities answers.
    explicit FakeNotificationService(std::vector<std::string> capabilities = { "body", "sound" })
        : m_capabilities(std::move(capabilities))
    {
        // The lock is taken before the thread starts, so the notify that follows `m_started`
        // cannot be missed. After the wait, `m_context` and `m_loop` are set, and click() and the
        // destructor depend on that.
        std::unique_lock lock(m_mutex);
        m_thread = std::thread([this] { serve(); });
        m_changed.wait(lock, [this] { return m_started; });
    }

    ~FakeNotificationService()
    {
        if (m_context) {
            // The quit runs on the service's own thread through its context; join then waits for
            // serve() to finish its cleanup.
            g_main_context_invoke(
                m_context,
                [](gpointer loop) {
                    g_main_loop_quit(static_cast<GMainLoop*>(loop));
                    return G_SOURCE_REMOVE;
                },
                m_loop);
        }
        m_thread.join();
    }

    FakeNotificationService(const FakeNotificationService&) = delete;
    FakeNotificationService& operator=(const FakeNotificationService&) = delete;

    // Empty when the service owns its name on the bus; otherwise why it does not.
    const std::string& failure() const { return m_failure; }

    // Returns a copy taken under the lock, so the caller may keep it while further calls arrive.
    std::vector<NotifyCall> calls() const
    {
        std::lock_guard const lock(m_mutex);
        return m_calls;
    }

    // Waits until `count` calls arrived or the deadline passed; answers the calls so far.
    std::vector<NotifyCall> wait_for_calls(std::size_t count, std::chrono::milliseconds deadline) const
    {
        std::unique_lock lock(m_mutex);
        // The result may hold fewer than `count` calls when the deadline passed first.
        m_changed.wait_for(lock, deadline, [&] { return m_calls.size() >= count; });
        return m_calls;
    }

    // Waits like wait_for_calls, running `step` (say, one iteration of another main context)
    // between short waits, for code under test whose own loop must turn meanwhile.
    std::vector<NotifyCall> wait_for_calls(
        std::size_t count, std::chrono::milliseconds deadline, const std::function<void()>& step) const
    {
        // `step` runs without the lock held, and each round waits at most 5 ms. With a 100 ms
        // deadline that is at most about twenty rounds, fewer when `step` itself is slow.
        auto const end = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < end) {
            step();
            std::unique_lock lock(m_mutex);
            if (m_changed.wait_for(lock, std::chrono::milliseconds(5), [&] { return m_calls.size() >= count; }))
                return m_calls;
        }
        // A final snapshot after the deadline, possibly short of `count`.
        return calls();
    }

    // The user clicked notification `id` (the number its Notify call answered): the service
    // emits ActionInvoked with the "default" action, after ActivationToken when it has a token.
    void click(std::uint32_t id, std::string token = {})
    {
        // The Click is allocated on the heap so it outlives this call. The destroy notify deletes
        // it after the callback has run on the service thread.
        struct Click {
            FakeNotificationService* self;
            std::uint32_t id;
            std::string token;
        };
        g_main_context_invoke_full(
            m_context, G_PRIORITY_DEFAULT,
            [](gpointer data) {
                auto const* click = static_cast<Click*>(data);
                // `m_connection` is read here on the service thread, the only thread that uses it.
                // ActivationToken goes out before ActionInvoked, and only for a non-empty token.
                if (click->self->m_connection && !click->token.empty())
                    g_dbus_connection_emit_signal(click->self->m_connection, nullptr, "/org/freedesktop/Notifications",
                        "org.freedesktop.Notifications", "ActivationToken",
                        g_variant_new("(us)", click->id, click->token.c_str()), nullptr);
                if (click->self->m_connection)
                    g_dbus_connection_emit_signal(click->self->m_connection, nullptr, "/org/freedesktop/Notifications",
                        "org.freedesktop.Notifications", "ActionInvoked", g_variant_new("(us)", click->id, "default"),
                        nullptr);
                return G_SOURCE_REMOVE;
            },
            new Click { this, id, std::move(token) }, [](gpointer data) { delete static_cast<Click*>(data); });
    }

private:
    // Only the interface's methods are declared; the signals emitted by click() need no
    // declaration to be sent.
    static constexpr char const* introspection = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
</node>)";

    // Runs on the service thread, because the object was registered in serve() while its context
    // was the thread default.
    static void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
    {
        auto* self = static_cast<FakeNotificationService*>(data);
        std::string const name(method);
        if (name == "Notify") {
            NotifyCall call;
            const gchar *app_name = nullptr, *app_icon = nullptr, *summary = nullptr, *body = nullptr;
            GVariant* actions = nullptr;
            GVariant* hints = nullptr;
            // The `&s` strings borrow from `parameters`; `@as` and `@a{sv}` take new references,
            // released below.
            g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app_name, &call.replaces_id, &app_icon, &summary, &body,
                &actions, &hints, &call.expire_timeout);
            call.app_name = app_name;
            call.app_icon = app_icon;
            call.summary = summary;
            call.body = body;
            gsize count = 0;
            // The returned array holds borrowed strings, so only the array itself is freed.
            const gchar** strings = g_variant_get_strv(actions, &count);
            for (gsize i = 0; i < count; ++i)
                call.actions.emplace_back(strings[i]);
            g_free(strings);
            GVariantIter iter;
            g_variant_iter_init(&iter, hints);
            const gchar* key = nullptr;
            GVariant* value = nullptr;
            // Each iteration hands back a new reference to `value`. Values that are not strings
            // are dropped without being recorded.
            while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
                if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
                    call.hints.emplace(key, g_variant_get_string(value, nullptr));
                g_variant_unref(value);
            }
            g_variant_unref(actions);
            g_variant_unref(hints);
            std::uint32_t id = 0;
            {
                std::lock_guard const lock(self->m_mutex);
                self->m_calls.push_back(std::move(call));
                // The id is the list's size after the push: the first call answers 1, the third
                // answers 3. `replaces_id` is recorded but never reuses an id.
                id = static_cast<std::uint32_t>(self->m_calls.size());
            }
            // The notify happens after the lock is released, so woken waiters can take it at once.
            self->m_changed.notify_all();
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
        } else if (name == "GetCapabilities") {
            std::vector<const gchar*> capabilities;
            for (auto const& capability : self->m_capabilities)
                capabilities.push_back(capability.c_str());
            // The `^as` format reads a null-terminated array.
            capabilities.push_back(nullptr);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities.data()));
        } else if (name == "GetServerInformation") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "qdx tests", "1", "1.2"));
        } else {
            // CloseNotification gets an empty reply and is not recorded.
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    void serve()
    {
        GMainContext* context = g_main_context_new();
        // Making the new context the thread default ties the connection's dispatch and the object
        // registration to this thread.
        g_main_context_push_thread_default(context);
        GMainLoop* loop = g_main_loop_new(context, FALSE);
        GDBusConnection* connection = nullptr;
        GDBusNodeInfo* node = nullptr;
        guint registration = 0;
        {
            GError* error = nullptr;
            gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
            if (address) {
                // A message-bus connection performs the bus handshake, so the service gets a
                // unique name before RequestName.
                connection = g_dbus_connection_new_for_address_sync(address,
                    static_cast<GDBusConnectionFlags>(
                        G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                    nullptr, nullptr, &error);
                g_free(address);
            }
            if (connection) {
                // Closing the bus must not exit the test process.
                g_dbus_connection_set_exit_on_close(connection, FALSE);
                node = g_dbus_node_info_new_for_xml(introspection, nullptr);
                // The vtable is static because it must outlive the registration.
                static const GDBusInterfaceVTable vtable { method_call, nullptr, nullptr, { nullptr } };
                registration = g_dbus_connection_register_object(
                    connection, "/org/freedesktop/Notifications", node->interfaces[0], &vtable, this, nullptr, &error);
            }
            if (registration != 0) {
                // A synchronous call with a 10 second timeout; the loop is not running yet, so
                // nothing else is dispatched meanwhile.
                GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus",
                    "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                    g_variant_new("(su)", "org.freedesktop.Notifications", 4u /* do not queue */),
                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
                guint32 result = 0;
                if (reply) {
                    g_variant_get(reply, "(u)", &result);
                    g_variant_unref(reply);
                }
                if (reply && result != 1 /* primary owner */)
                    m_failure = "the notification service name is taken";
            }
            // An error from any step replaces the taken-name message.
            if (error) {
                m_failure = error->message;
                g_error_free(error);
            }
            // Covers a connection that failed without reporting an error.
            if (!connection && m_failure.empty())
                m_failure = "no session bus";
        }
        {
            // `m_failure` was written before this point, so the constructor's wait makes it
            // visible to failure() on the caller's thread.
            std::lock_guard const lock(m_mutex);
            m_connection = connection;
            m_context = context;
            m_loop = loop;
            m_started = true;
        }
        m_changed.notify_all();
        // Runs until the destructor posts the quit; Notify calls and clicks are served here.
        g_main_loop_run(loop);

        // The object is unregistered before the connection closes, and the node info is released
        // only after the registration that used its interface is gone.
        if (registration != 0)
            g_dbus_connection_unregister_object(connection, registration);
        if (connection) {
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        if (node)
            g_dbus_node_info_unref(node);
        g_main_loop_unref(loop);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    // Guards `m_calls`, and `m_started` and the pointers while serve() publishes them. `m_changed`
    // signals both start-up and every new call.
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::thread m_thread;
    bool m_started { false };
    GMainContext* m_context { nullptr };
    GMainLoop* m_loop { nullptr };
    // Used only on the service's own thread.
    GDBusConnection* m_connection { nullptr };
    std::vector<std::string> m_capabilities;
    std::string m_failure;
    std::vector<NotifyCall> m_calls;
};

}
