// The application's single instance on the session bus.
#include "runtime/gtk/gtk_application.hpp"

#include "base/log.hpp"
#include "runtime/gtk/g_handle.hpp"
#include "runtime/gtk/gobject_ptr.hpp"

#include <gio/gio.h>
#include <string_view>
#include <utility>

namespace corvane::runtime::gtk {

namespace {

    // The environment variables a desktop starts an application with to let its first window
    // take the focus, and the platform data keys GtkApplication forwards them under.
    struct TokenSource {
        // The environment variable a launch reads its token from, and the platform data key the
        // token travels under to the running instance.
        char const* variable;
        char const* key;
    };
    // before_emit takes the first entry found in the running instance, so an activation token wins
    // over a startup id when a launch forwards both.
    constexpr TokenSource token_sources[] = {
        { "XDG_ACTIVATION_TOKEN", "activation-token" },
        { "DESKTOP_STARTUP_ID", "desktop-startup-id" },
    };

    // The key under which the GApplication keeps a pointer back to its AppInstance: before_emit is
    // a class method with no user data, so this is how it finds the instance. The destructor
    // clears it.
    constexpr char const* owner_key = "qdx-app-instance";

    // Set once by class_init. Both overrides chain up through it first, so GApplication's own
    // platform data and its own handling before emission are kept.
    GApplicationClass* parent_class = nullptr;

}

struct AppInstance::Signals {
    static void open(GApplication*, GFile** files, gint count, gchar*, gpointer data)
    {
        // Each file becomes its URI; a file without one is skipped, so `urls` can be shorter than
        // `count`.
        auto* instance = static_cast<AppInstance*>(data);
        std::vector<std::string> urls;
        for (gint index = 0; index < count; ++index) {
            if (GCharHandle const uri { g_file_get_uri(files[index]) })
                urls.emplace_back(uri.get());
        }
        // The token is moved out, leaving none for the next request; "" when before_emit set none.
        instance->received({ InstanceRequest::Kind::Open, std::move(urls), std::exchange(instance->m_token, {}).value_or("") });
    }

    // A later launch without links: the user wants the application back.
    static void activate(GApplication*, gpointer data)
    {
        auto* instance = static_cast<AppInstance*>(data);
        // Same token handling as open; a reopen carries no links.
        instance->received({ InstanceRequest::Kind::Reopen, {}, std::exchange(instance->m_token, {}).value_or("") });
    }

    // In the launch that hands its request on: what the desktop gave it goes along.
    static void add_platform_data(GApplication* application, GVariantBuilder* builder)
    {
        // The parent's entries come first, and the tokens are added to the same dictionary beside
        // them.
        parent_class->add_platform_data(application, builder);
        for (auto const& source : token_sources) {
            char const* value = g_getenv(source.variable);
            // Unset and empty variables are skipped, and only valid UTF-8 goes out, because a
            // GVariant string must be valid UTF-8.
            if (value && *value && g_utf8_validate(value, -1, nullptr))
                g_variant_builder_add(builder, "{sv}", source.key, g_variant_new_string(value));
        }
    }

    // In the running instance, before "open" or "activate" is emitted for a request.
    static void before_emit(GApplication* application, GVariant* platform_data)
    {
        parent_class->before_emit(application, platform_data);
        auto* instance = static_cast<AppInstance*>(g_object_get_data(G_OBJECT(application), owner_key));
        // Null once the AppInstance is gone, since its destructor clears the data; the request
        // then goes on without a token.
        if (!instance)
            return;
        // Reset to an empty string for every request, so a token from an earlier request is never
        // reported with a later one.
        instance->m_token = std::string();
        for (auto const& source : token_sources) {
            char const* value = nullptr;
            // "&s" borrows the string from platform_data, which lives until the copy on the next
            // line is made.
            if (platform_data && g_variant_lookup(platform_data, source.key, "&s", &value) && *value) {
                instance->m_token = value;
                break;
            }
        }
    }

    static void class_init(gpointer klass, gpointer)
    {
        parent_class = static_cast<GApplicationClass*>(g_type_class_peek_parent(klass));
        auto* application_class = static_cast<GApplicationClass*>(klass);
        application_class->add_platform_data = add_platform_data;
        application_class->before_emit = before_emit;
    }

    static GType application_type()
    {
        // Registered on the first call only, as a function-local static. The type adds no fields,
        // so its class and instance sizes are GApplication's.
        static GType const type = g_type_register_static_simple(G_TYPE_APPLICATION, "QdxInstanceApplication",
            sizeof(GApplicationClass), class_init, sizeof(GApplication), nullptr, GTypeFlags {});
        return type;
    }
};

std::unique_ptr<AppInstance> AppInstance::claim(const std::string& id, const std::vector<std::string>& links)
{
    std::unique_ptr<AppInstance> instance(new AppInstance());
    // When this process holds the name, its own links reach the handler through deliver_to, just
    // like a forwarded request, with no token.
    if (!links.empty())
        instance->m_pending.push_back({ InstanceRequest::Kind::Open, links, std::nullopt });
    if (!g_application_id_is_valid(id.c_str())) {
        log::warn("not a valid application id, running as a separate instance: " + id);
        return instance;
    }

    auto* application = G_APPLICATION(g_object_new(
        Signals::application_type(), "application-id", id.c_str(), "flags", G_APPLICATION_HANDLES_OPEN, nullptr));
    // Set before registering, so before_emit can find the instance for any request that arrives.
    g_object_set_data(G_OBJECT(application), owner_key, instance.get());
    g_signal_connect(application, "open", G_CALLBACK(Signals::open), instance.get());
    g_signal_connect(application, "activate", G_CALLBACK(Signals::activate), instance.get());
    instance->m_application.reset(application);

    // Without a session bus, registering succeeds as a separate, non-unique instance.
    GErrorHandle error;
    if (!g_application_register(application, nullptr, error.out())) {
        log::warn(std::string("cannot register the application, running as a separate instance: ")
            + (error ? error->message : ""));
        return instance;
    }
    // Not remote: this process owns the name and receives later launches' requests.
    if (!g_application_get_is_remote(application))
        return instance;

    if (links.empty()) {
        g_application_activate(application);
    } else {
        // `held` keeps a reference on each GFile until g_application_open has used them; `files`
        // is the plain array that call takes.
        std::vector<GObjectPtr<GFile>> held;
        std::vector<GFile*> files;
        for (auto const& link : links) {
            held.push_back(GObjectPtr<GFile>::adopt(g_file_new_for_uri(link.c_str())));
            files.push_back(held.back().get());
        }
        g_application_open(application, files.data(), static_cast<gint>(files.size()), "");
    }
    // The request is only queued on the connection: it must reach the bus before we end.
    if (GDBusConnection* connection = g_application_get_dbus_connection(application))
        g_dbus_connection_flush_sync(connection, nullptr, nullptr);
    // The instance built above is destroyed here. Its destructor disconnects the handlers, and the
    // releaser drops the application.
    return nullptr;
}

bool AppInstance::is_running(const std::string& id)
{
    if (!g_application_id_is_valid(id.c_str()))
        return false;
    // A failed connection gives null, and the function answers false.
    auto const bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus)
        return false;
    // A failed call, including a timeout, gives a null reply, which leaves `owned` false.
    GVariantHandle const reply(g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus",
        "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", id.c_str()),
        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    gboolean owned = FALSE;
    if (reply)
        g_variant_get(reply.get(), "(b)", &owned);
    return owned != FALSE;
}

AppInstance::~AppInstance()
{
    if (!m_application)
        return;
    // The handlers and the back pointer go before the member releases its reference. This is so
    // that no signal or before_emit reaches this object once it is gone.
    g_signal_handlers_disconnect_by_data(m_application.get(), this);
    g_object_set_data(G_OBJECT(m_application.get()), owner_key, nullptr);
}

// Gives up the name on the bus, so that the next launch becomes the running instance.
void AppInstance::Release::operator()(GApplication* application) const { g_object_unref(application); }

void AppInstance::deliver_to(RequestHandler handler)
{
    m_handler = std::move(handler);
    // The handler is set before the queue is drained, so a request arriving meanwhile goes
    // straight to it. Queued requests come out in arrival order.
    for (auto& request : std::exchange(m_pending, {}))
        m_handler(std::move(request));
}

void AppInstance::received(InstanceRequest request)
{
    // Until deliver_to has run, requests wait in m_pending.
    if (m_handler)
        m_handler(std::move(request));
    else
        m_pending.push_back(std::move(request));
}

}
