// GtkPlatform: the backend on GTK 3 and WebKitGTK 4.1, the only code that includes their headers
// (in its own sources; this header keeps them out of its users). The loop is GLib's default
// main loop; post() adds an idle source, which is thread-safe and wakes the loop. Native
// events are reported from idle callbacks, never from inside a call the runtime makes.
// Main thread only, except post(); the main thread is the one that called create().
#pragma once

#include "base/result.hpp"
#include "runtime/gtk/gio_notifications.hpp"
#include "runtime/platform.hpp"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct _GMainLoop;
struct _GtkWidget;
struct _GNetworkMonitor;

namespace corvane::runtime::gtk {

class GtkDownloads;
class GtkMenus;

// Where to save a download: what the save-location chooser is asked, and its answer, a path or
// none when the user cancelled. A path given is final: asking before replacing a file is the
// chooser's part.
struct SaveLocationRequest {
    WebviewId webview;
    // A plain file name (no folder part), from the server or the page.
    std::string suggested_name;
};
using SaveLocationAnswer = std::function<void(std::optional<std::string> path)>;
using SaveLocationChooser = std::function<void(const SaveLocationRequest&, SaveLocationAnswer)>;

class GtkPlatform final : public Platform, public WindowSystem, public WebviewHost, public Menus {
public:
    // Initializes GTK; fails when there is no display to connect to. A non-empty
    // `application_id` (reverse-DNS, as the desktop entry is named) becomes what the window
    // system knows the windows by: the Wayland app id and both parts of the X11 WM_CLASS, so the
    // desktop ties them to the entry and its icon. It also names the application's own browsing
    // data store, which web views without a data directory share: cookies and site data in
    // $XDG_DATA_HOME/<id> (cookies in cookies.sqlite), caches in $XDG_CACHE_HOME/<id>. Without an
    // id that store keeps nothing on disk.
    static Result<std::unique_ptr<GtkPlatform>> create(const std::string& application_id = {});
    ~GtkPlatform() override;

    int run(EventHandler on_event) override;
    void post(std::function<void()> task) override;
    void exit(int code) override;

    // The application's claim on the session bus (AppInstance, gtk_application.hpp): its
    // requests, the launch's own links first, are reported as Opened and Reopen once the loop runs.
    void set_instance(std::unique_ptr<SingleInstance> instance) override;

    Result<void> create_window(WindowId, const WindowAttributes&) override;
    void close_window(WindowId) override;
    Result<void> create_webview(WindowId, WebviewId, WebviewAttributes) override;
    void close_webview(WebviewId) override;
    WindowSystem& windows() override { return *this; }
    WebviewHost& webviews() override { return *this; }
    Menus& menus() override { return *this; }
    // Notifications need no display: a GioNotifications of its own (gio_notifications.hpp).
    Notifications& notifications() override { return m_notifications; }

    // The facets: windows in gtk_windows.cpp, monitors and the cursor in gtk_monitors.cpp, web
    // views in gtk_webviews.cpp, menus in gtk_platform.cpp over GtkMenus (gtk_menu.cpp).
    Result<double> scale_factor(WindowId) const override;
    Result<LogicalSize> content_size(WindowId) const override;
    Result<PhysicalSize> outer_size(WindowId) const override;
    Result<PhysicalPosition> inner_position(WindowId) const override;
    Result<PhysicalPosition> outer_position(WindowId) const override;
    Result<std::string> title(WindowId) const override;
    Result<bool> flag(WindowId, WindowFlag) const override;
    Result<Theme> theme(WindowId) const override;
    void set_title(WindowId, const std::string& title) override;
    void set_flag(WindowId, WindowFlag, bool on) override;
    void present_window(WindowId, const std::string& activation_token) override;
    void set_inner_size(WindowId, LogicalSize) override;
    void set_outer_position(WindowId, LogicalPosition) override;
    void set_size_constraints(WindowId, std::optional<LogicalSize> min, std::optional<LogicalSize> max) override;
    void set_theme(WindowId, std::optional<Theme>) override;
    void set_background_color(WindowId, std::optional<Color>) override;
    void set_icon(WindowId, std::optional<RgbaImage>) override;
    std::optional<Monitor> current_monitor(WindowId) const override;
    std::optional<Monitor> primary_monitor() const override;
    std::vector<Monitor> available_monitors() const override;
    std::optional<Monitor> monitor_from_point(PhysicalPoint) const override;
    Result<PhysicalPoint> cursor_position() const override;
    void set_app_theme(std::optional<Theme>) override;

    void evaluate_script(WebviewId, std::string script) override;
    Result<std::string> url(WebviewId) const override;
    void load_url(WebviewId, const std::string& url) override;
    void reload(WebviewId) override;
    Result<LogicalRect> webview_bounds(WebviewId) const override;
    Result<void> set_webview_bounds(WebviewId, LogicalRect) override;
    void set_webview_visible(WebviewId, bool visible) override;
    void focus_webview(WebviewId) override;
    void set_webview_zoom(WebviewId, double factor) override;
    void set_webview_background_color(WebviewId, std::optional<Color>) override;

    void set_menu_handler(MenuHandler handler) override;
    void set_window_menu(WindowId, std::optional<MenuSnapshot> menu) override;
    void popup_menu(WindowId, MenuSnapshot menu, std::optional<LogicalPosition> at) override;
    void editing_command(WindowId, EditingCommand command) override;
    void show_about_dialog(std::optional<WindowId>, AboutDialog about) override;

    // Where the links that leave the application go (clicked links the navigation handler sends
    // out, web links of the About dialog): the desktop's default handler for each (GIO's,
    // asynchronously), unless a test puts a recorder here.
    using UriLauncher = std::function<void(const std::string& uri)>;

    // The native records (gtk_platform_internal.hpp) and the signal handlers of each part of the
    // backend, defined in the part's own source file.
    struct Window;
    struct Webview;
    struct DataStore;
    struct LoopSignals;
    struct WindowSignals;
    struct WebviewSignals;
    struct SchemeBridge;
    struct DragSignals;

private:
    GtkPlatform();

    // The tests' hooks (tests/gui/gtk_test_hooks.hpp) act on GTK as the window system and the
    // user would, through these members and nothing else: the widgets of a window and of a web
    // view, the context menu on screen, and the places where links and downloads leave.
    friend class GtkTestHooks;
    struct NativeWindow {
        // The GtkWindow.
        _GtkWidget* window;
        // What fills it under the menu bar (a web view, or the box of child web views), or null.
        _GtkWidget* content;
        // The GtkMenuBar, or null.
        _GtkWidget* menu_bar;
    };
    std::optional<NativeWindow> native_window(WindowId) const;
    // The WebKitWebView, or null.
    _GtkWidget* native_webview(WebviewId) const;
    // The context menu shown last, while it is up in its final place, or null.
    _GtkWidget* shown_context_menu() const;
    void set_uri_launcher(UriLauncher launcher) { m_uri_launcher = std::move(launcher); }
    void set_save_location_chooser(SaveLocationChooser chooser);

    void report(PlatformEvent event);
    void queue_event(PlatformEvent event);
    // Stops post() and drops the queued tasks unrun.
    void drop_tasks();
    bool is_main_thread() const { return std::this_thread::get_id() == m_main_thread; }
    Window* find_window(WindowId) const;
    Webview* find_webview(WebviewId) const;
    DataStore& data_store(const WebviewAttributes&);
    Theme system_theme() const;
    void apply_theme();
    // Reports ThemeChanged for every window whose light or dark look differs from the last one
    // reported for it.
    void report_theme_changes();
    void forget_window(WindowId);
    // The application's own page could not be reached: shows ours in its place.
    void show_unreachable_page(Webview&, const std::string& url, const std::string& reason);
    // Loads the page that could not be reached again.
    void retry_unreachable(Webview&);
    // Watches the network monitor from the first unreachable page on.
    void watch_network();
    // The menu bar is window chrome: the window's inside (its size, position, limits and
    // resize events) is the area under it. Logical pixels; 0 without a bar.
    int menu_bar_height(const Window&) const;
    void apply_size_constraints(const Window&);

    std::thread::id const m_main_thread;
    std::string m_application_id;
    EventHandler m_handler;
    // The loop while run() runs it; run() owns it.
    _GMainLoop* m_loop { nullptr };
    int m_exit_code { 0 };
    bool m_exit_requested { false };

    // Guards the pending tasks, the source that runs them and the accepting flag; taken by
    // post() on any thread. One idle source runs the queue in batches while it is not empty, so
    // a burst of tasks costs the loop one wake-up rather than one source each.
    std::mutex m_tasks_mutex;
    std::deque<std::function<void()>> m_tasks;
    unsigned m_tasks_source { 0 };
    bool m_accepting { true };

    std::map<WindowId, std::unique_ptr<Window>> m_windows;
    std::map<WebviewId, std::unique_ptr<Webview>> m_webviews;
    std::map<std::string, std::unique_ptr<DataStore>> m_data_stores;
    std::optional<Theme> m_app_theme;
    std::unique_ptr<SingleInstance> m_instance;
    GioNotifications m_notifications;
    std::unique_ptr<GtkMenus> m_menus;
    UriLauncher m_uri_launcher;
    std::unique_ptr<GtkDownloads> m_downloads;
    // GIO's default network monitor (not owned), once a page could not be reached.
    _GNetworkMonitor* m_network_monitor { nullptr };
};

}
