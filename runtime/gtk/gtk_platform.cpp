// GtkPlatform's loop: GTK's start-up, the tasks post() queues, the events reported from the
// loop, the appearance (light or dark) the settings give, and the Platform members that hand
// menus to GtkMenus. Windows, web views, their data stores, the page bridge and drags are parts
// of their own (gtk_windows.cpp, gtk_webviews.cpp, gtk_website_data.cpp, gtk_scheme_bridge.cpp,
// gtk_drag.cpp).
#include "runtime/gtk/gtk_platform.hpp"

#include "runtime/gtk/g_handle.hpp"
#include "runtime/gtk/gtk_default_handler.hpp"
#include "runtime/gtk/gtk_downloads.hpp"
#include "runtime/gtk/gtk_menu.hpp"
#include "runtime/gtk/gtk_platform_internal.hpp"
#include "runtime/instance_events.hpp"

#include <memory>
#include <utility>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace corvane::runtime::gtk {

namespace {
    // How long one turn of the loop runs posted tasks before input and painting get theirs.
    constexpr gint64 frame_budget_us = 8000;
}

// Signal handlers of the loop: static functions with the task (or the platform) as data.
struct GtkPlatform::LoopSignals {
    // Runs the queued tasks in order, those posted meanwhile included, for at most a frame's
    // time: then the source stays and the loop gets a turn (input, painting) before the rest.
    static gboolean run_tasks(gpointer data)
    {
        auto* platform = static_cast<GtkPlatform*>(data);
        gint64 const until = g_get_monotonic_time() + frame_budget_us;
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard const lock(platform->m_tasks_mutex);
                if (platform->m_tasks.empty()) {
                    platform->m_tasks_source = 0;
                    return G_SOURCE_REMOVE;
                }
                task = std::move(platform->m_tasks.front());
                platform->m_tasks.pop_front();
            }
            task();
            // Destroyed here, outside the lock: what it holds may post again.
            task = nullptr;
            // After exit() the loop runs nothing more; run() drops what is left.
            if (platform->m_exit_requested || g_get_monotonic_time() >= until)
                return G_SOURCE_CONTINUE;
        }
    }

    // Settings change for many reasons (a theme of the same look, a setting written again with
    // its value): only a change between light and dark is reported.
    static void theme_changed(GtkSettings*, GParamSpec*, gpointer data) { static_cast<GtkPlatform*>(data)->report_theme_changes(); }
};

Result<std::unique_ptr<GtkPlatform>> GtkPlatform::create(const std::string& application_id)
{
    // GDK reads the program name (the Wayland app id, the WM_CLASS instance) and class (the
    // WM_CLASS class, else the name with a capital first letter) when it opens the display, for
    // its group leader window, and again for every toplevel: both are set before GTK starts, the
    // class through GDK's own --class option, since GDK sets its default while it starts.
    std::string program = application_id;
    std::string class_option = "--class=" + application_id;
    char* given[] = { program.data(), class_option.data(), nullptr };
    int count = 2;
    char** arguments = given;
    if (!application_id.empty())
        g_set_prgname(application_id.c_str());
    bool const started = application_id.empty() ? gtk_init_check(nullptr, nullptr) : gtk_init_check(&count, &arguments);
    if (!started)
        return fail(RuntimeError::create_window());
    auto platform = std::unique_ptr<GtkPlatform>(new GtkPlatform());
    platform->m_application_id = application_id;
    return platform;
}

GtkPlatform::GtkPlatform()
    : m_main_thread(std::this_thread::get_id())
    , m_menus(std::make_unique<GtkMenus>([this](std::function<void()> task) { post(std::move(task)); }))
    , m_uri_launcher(open_in_default_handler)
    , m_downloads(std::make_unique<GtkDownloads>([this](PlatformEvent event) { queue_event(std::move(event)); },
          [this](WebKitWebView* view) {
              for (auto const& [id, webview] : m_webviews) {
                  if (webview->view() == view)
                      return webview->committed_uri;
              }
              return std::string();
          }))
{
    GtkSettings* settings = gtk_settings_get_default();
    g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(LoopSignals::theme_changed), this);
    g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(LoopSignals::theme_changed), this);
}

GtkPlatform::~GtkPlatform()
{
    g_signal_handlers_disconnect_by_data(gtk_settings_get_default(), this);
    if (m_network_monitor)
        g_signal_handlers_disconnect_by_data(m_network_monitor, this);
    // Before the web views and contexts it watches go.
    m_downloads.reset();
    for (auto& [id, webview] : m_webviews) {
        g_signal_handlers_disconnect_by_data(webview->widget.get(), webview.get());
        g_signal_handlers_disconnect_by_data(webview->content_manager.get(), webview.get());
    }
    for (auto& [id, window] : m_windows) {
        g_signal_handlers_disconnect_by_data(window->widget.get(), window.get());
        m_menus->close_popup(id);
        gtk_widget_destroy(window->widget.get());
    }
    m_webviews.clear();
    m_windows.clear();
    for (auto& [key, store] : m_data_stores)
        g_signal_handlers_disconnect_by_data(store->context.get(), this);
    drop_tasks();
}

// The loop.

void GtkPlatform::post(std::function<void()> task)
{
    std::lock_guard const lock(m_tasks_mutex);
    if (!m_accepting)
        return;
    m_tasks.push_back(std::move(task));
    if (m_tasks_source == 0)
        m_tasks_source = g_idle_add_full(G_PRIORITY_DEFAULT, LoopSignals::run_tasks, this, nullptr);
}

void GtkPlatform::drop_tasks()
{
    std::deque<std::function<void()>> left;
    {
        std::lock_guard const lock(m_tasks_mutex);
        m_accepting = false;
        left.swap(m_tasks);
        if (m_tasks_source != 0)
            g_source_remove(m_tasks_source);
        m_tasks_source = 0;
    }
    // Dropped outside the lock: their reply senders wake their waiters, which may post.
    left.clear();
}

void GtkPlatform::set_instance(std::unique_ptr<SingleInstance> instance) { m_instance = std::move(instance); }

int GtkPlatform::run(EventHandler on_event)
{
    m_handler = std::move(on_event);
    GMainLoopHandle const loop(g_main_loop_new(nullptr, FALSE));
    m_loop = loop.get();
    post([this] { report(platform_event::Started {}); });
    if (m_instance)
        m_instance->deliver_to([this](InstanceRequest request) { queue_event(instance_event(std::move(request))); });
    if (!m_exit_requested)
        g_main_loop_run(m_loop);
    m_loop = nullptr;

    // Whatever is still queued is dropped unrun.
    drop_tasks();

    report(platform_event::LoopDestroyed {});
    m_handler = nullptr;
    return m_exit_code;
}

void GtkPlatform::exit(int code)
{
    m_exit_code = code;
    m_exit_requested = true;
    if (m_loop)
        g_main_loop_quit(m_loop);
}

void GtkPlatform::report(PlatformEvent event)
{
    if (m_handler)
        m_handler(event);
}

void GtkPlatform::queue_event(PlatformEvent event)
{
    post([this, event = std::move(event)] { report(event); });
}

GtkPlatform::Window* GtkPlatform::find_window(WindowId id) const
{
    auto const found = m_windows.find(id);
    return found == m_windows.end() ? nullptr : found->second.get();
}

GtkPlatform::Webview* GtkPlatform::find_webview(WebviewId id) const
{
    auto const found = m_webviews.find(id);
    return found == m_webviews.end() ? nullptr : found->second.get();
}

Theme GtkPlatform::system_theme() const
{
    gboolean prefer_dark = FALSE;
    GCharHandle theme_name;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
        theme_name.out(), nullptr);
    std::string const name = theme_name ? theme_name.get() : "";
    bool const dark = prefer_dark || name.find("dark") != std::string::npos || name.find("Dark") != std::string::npos;
    return dark ? Theme::Dark : Theme::Light;
}

void GtkPlatform::report_theme_changes()
{
    for (auto const& [id, window] : m_windows) {
        Theme const now = window->forced_theme.value_or(m_app_theme.value_or(system_theme()));
        if (std::exchange(window->reported_theme, now) != now)
            queue_event(platform_event::Window { id, ThemeChanged { now } });
    }
}

void GtkPlatform::apply_theme()
{
    // GTK 3 has one appearance per screen: the last forced theme wins.
    std::optional<Theme> wanted = m_app_theme;
    for (auto const& [id, window] : m_windows) {
        if (window->forced_theme)
            wanted = window->forced_theme;
    }
    if (wanted)
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", *wanted == Theme::Dark, nullptr);
}

void GtkPlatform::set_app_theme(std::optional<Theme> theme)
{
    m_app_theme = theme;
    apply_theme();
    report_theme_changes();
}

// Menus (runtime/gtk/gtk_menu.cpp builds them).

void GtkPlatform::set_menu_handler(MenuHandler handler) { m_menus->set_handler(std::move(handler)); }

void GtkPlatform::popup_menu(WindowId id, MenuSnapshot menu, std::optional<LogicalPosition> at)
{
    if (auto* window = find_window(id))
        m_menus->popup(id, GTK_WINDOW(window->widget.get()), window->content, std::move(menu), at);
}

void GtkPlatform::editing_command(WindowId id, EditingCommand command)
{
    if (auto* window = find_window(id))
        GtkMenus::editing_command(GTK_WINDOW(window->widget.get()), command);
}

void GtkPlatform::show_about_dialog(std::optional<WindowId> id, AboutDialog about)
{
    auto* window = id ? find_window(*id) : nullptr;
    GtkMenus::show_about_dialog(window ? GTK_WINDOW(window->widget.get()) : nullptr, about,
        [this](GtkWindow*, const std::string& link) { m_uri_launcher(link); });
}

// What the tests' hooks see.

std::optional<GtkPlatform::NativeWindow> GtkPlatform::native_window(WindowId id) const
{
    auto* window = find_window(id);
    if (!window)
        return std::nullopt;
    return NativeWindow { window->widget.get(), window->content, m_menus->menu_bar(id) };
}

GtkWidget* GtkPlatform::native_webview(WebviewId id) const
{
    auto* webview = find_webview(id);
    return webview ? webview->widget.get() : nullptr;
}

GtkWidget* GtkPlatform::shown_context_menu() const { return m_menus->shown_popup(); }

void GtkPlatform::set_save_location_chooser(SaveLocationChooser chooser) { m_downloads->set_chooser(std::move(chooser)); }

}
