// The application's single instance on the session bus.
#include "runtime/gtk/gtk_application.hpp"

#include "core/log.hpp"
#include "runtime/gtk/gtk_platform.hpp"

#include <gio/gio.h>
#include <utility>

namespace corvane::runtime::gtk {

struct AppInstance::Signals {
    static void open(GApplication*, GFile** files, gint count, gchar*, gpointer data)
    {
        std::vector<std::string> urls;
        for (gint index = 0; index < count; ++index) {
            gchar* uri = g_file_get_uri(files[index]);
            if (uri)
                urls.emplace_back(uri);
            g_free(uri);
        }
        static_cast<AppInstance*>(data)->opened(std::move(urls));
    }

    // A later launch without links. There is nothing to open; the window stays as it is.
    static void activate(GApplication*, gpointer) { }
};

std::unique_ptr<AppInstance> AppInstance::claim(const std::string& id, const std::vector<std::string>& links)
{
    std::unique_ptr<AppInstance> instance(new AppInstance());
    if (!links.empty())
        instance->m_pending.push_back(links);
    if (!g_application_id_is_valid(id.c_str())) {
        log::warn("not a valid application id, running as a separate instance: " + id);
        return instance;
    }

    GApplication* application = g_application_new(id.c_str(), G_APPLICATION_HANDLES_OPEN);
    g_signal_connect(application, "open", G_CALLBACK(Signals::open), instance.get());
    g_signal_connect(application, "activate", G_CALLBACK(Signals::activate), instance.get());
    instance->m_application = application;

    // Without a session bus, registering succeeds as a separate, non-unique instance.
    GError* error = nullptr;
    if (!g_application_register(application, nullptr, &error)) {
        log::warn(std::string("cannot register the application, running as a separate instance: ")
            + (error ? error->message : ""));
        g_clear_error(&error);
        return instance;
    }
    if (!g_application_get_is_remote(application))
        return instance;

    if (links.empty()) {
        g_application_activate(application);
    } else {
        std::vector<GFile*> files;
        for (auto const& link : links)
            files.push_back(g_file_new_for_uri(link.c_str()));
        g_application_open(application, files.data(), static_cast<gint>(files.size()), "");
        for (GFile* file : files)
            g_object_unref(file);
    }
    // The request is only queued on the connection: it must reach the bus before we end.
    if (GDBusConnection* connection = g_application_get_dbus_connection(application))
        g_dbus_connection_flush_sync(connection, nullptr, nullptr);
    return nullptr;
}

AppInstance::~AppInstance()
{
    if (!m_application)
        return;
    g_signal_handlers_disconnect_by_data(m_application, this);
    // Gives up the name on the bus, so that the next launch becomes the running instance.
    g_object_unref(m_application);
}

void AppInstance::deliver_to(OpenHandler handler)
{
    m_handler = std::move(handler);
    for (auto& urls : std::exchange(m_pending, {}))
        m_handler(std::move(urls));
}

void AppInstance::opened(std::vector<std::string> urls)
{
    if (m_handler)
        m_handler(std::move(urls));
    else
        m_pending.push_back(std::move(urls));
}

void GtkPlatform::set_instance(std::unique_ptr<AppInstance> instance) { m_instance = std::move(instance); }

}
