// HeadlessPlatform: the backend without a display. Windows and web views are records in maps,
// post() pushes onto a thread-safe queue, and a test drives the loop with start() and
// pump_until_idle() (or hands it the main thread with run()). Tests play the window system
// and the page: they inject native events, send scheme requests and posted messages as a page
// would, and read every script evaluated in each web view.
// Main thread only, except post() and the event injections, which any thread may call: the
// injected events are queued and arrive from the loop, as the window system's would.
#pragma once

#include "runtime/platform.hpp"

#include <condition_variable>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvane::runtime::headless {

struct WindowRecord {
    WindowAttributes attributes;
    std::string title;
    LogicalSize content_size;
    LogicalPosition position;
    double scale_factor { 1.0 };
    std::map<WindowFlag, bool> flags;
    std::optional<Theme> forced_theme;
    std::optional<Color> background_color;
    std::optional<RgbaImage> icon;
    std::optional<LogicalSize> min_size;
    std::optional<LogicalSize> max_size;
    // The menu bar, as last set.
    std::optional<MenuSnapshot> menu;
};

struct WebviewRecord {
    WindowId window;
    WebviewAttributes attributes;
    std::string url;
    LogicalRect bounds;
    // Follows the window's content area until bounds are set explicitly.
    bool fills_window { true };
    bool visible { true };
    bool focused { false };
    double zoom { 1.0 };
    std::optional<Color> background_color;
    std::vector<std::string> evaluated_scripts;
    int reloads { 0 };
};

// A notification shown with show_notification(), and what a click on it does.
struct NotificationRecord {
    PlatformNotification notification;
    NotificationClicked on_click;
};

// A context menu shown with popup_menu().
struct PopupRecord {
    WindowId window;
    MenuSnapshot menu;
    std::optional<LogicalPosition> at;
};

// The page's view of one scheme request: the answer arrives here, from any thread.
class SchemeExchange {
public:
    // Waits until the request was answered or dropped; false on timeout.
    bool wait_for(std::chrono::milliseconds timeout);
    std::optional<SchemeResponse> response();
    // True when every responder went away without answering.
    bool dropped();

private:
    friend class HeadlessPlatform;
    void finish(std::optional<SchemeResponse> response);

    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished { false };
    std::optional<SchemeResponse> m_response;
};

class HeadlessPlatform final : public Platform,
                               public WindowSystem,
                               public WebviewHost,
                               public Menus,
                               public Notifications {
public:
    HeadlessPlatform();
    ~HeadlessPlatform() override;

    int run(EventHandler on_event) override;
    void post(std::function<void()> task) override;
    void exit(int code) override;
    // Its requests are reported from the loop as the GTK backend's are, the first ones right
    // after Started.
    void set_instance(std::unique_ptr<SingleInstance> instance) override;

    // Starts a loop that the caller drives: reports Started and returns.
    void start(EventHandler on_event);
    // Runs queued tasks until the queue is empty or the loop has ended.
    void pump_until_idle();
    bool running() const { return m_running; }
    std::size_t pending_tasks() const;
    std::optional<int> exit_code() const { return m_exit_code; }

    // The window system's side.
    void press_close_button(WindowId);
    void resize(WindowId, LogicalSize);
    void move(WindowId, LogicalPosition);
    void focus(WindowId, bool focused);
    void change_scale_factor(WindowId, double scale_factor);
    void change_system_theme(Theme);
    void drag(WebviewId, DragDropEvent);
    // Links opened on the desktop: with a token (possibly empty) when they come from another
    // launch while the application runs, without one for the launch's own links.
    void open_urls(std::vector<std::string> urls, std::optional<std::string> activation_token = std::nullopt);
    // The user launches the application again while it runs.
    void reopen(std::string activation_token = {});
    void terminate_web_content(WebviewId);
    // A download of the web view ended: saved at `path`, or failed with `failure`.
    void end_download(WebviewId, std::string path, std::optional<std::string> failure);
    // The user picks a menu item of the window (menu bar or context menu): the handler hears
    // of it from the loop.
    void activate_menu_item(WindowId, std::uint32_t handle);
    // The user clicks the notification shown `index`-th, from the loop: its URI goes to the
    // default handler (opened_externally()), or, with none, its click handler gets the token.
    void click_notification(std::size_t index, std::string activation_token = {});

    // The page's side (main thread): handlers run at once, as the platform web view calls them.
    void post_ipc_message(WebviewId, std::string text);
    std::shared_ptr<SchemeExchange> send_scheme_request(WebviewId, const std::string& scheme, SchemeRequest request);
    // Asks the navigation handler as an engine with one frame does: about the request, and when
    // it is allowed in the frame, about the response from its URL. Loads the URL on consent;
    // a URL handed to the default handler is kept in opened_externally().
    NavigationDecision navigate(WebviewId, const NavigationRequest& request);
    const std::vector<std::string>& opened_externally() const { return m_opened_externally; }

    const WindowRecord* window(WindowId) const;
    const WebviewRecord* webview(WebviewId) const;
    std::vector<WindowId> window_ids() const;
    // Monitors as the window system reports them: one 1920 × 1080 screen at scale 1 by default.
    std::vector<Monitor>& monitors() { return m_monitors; }
    void set_cursor_position(std::optional<PhysicalPoint> position) { m_cursor = position; }
    std::optional<Theme> app_theme() const { return m_app_theme; }
    const std::vector<PopupRecord>& popups() const { return m_popups; }
    const std::vector<std::pair<WindowId, EditingCommand>>& editing_commands() const { return m_editing_commands; }
    const std::vector<AboutDialog>& about_dialogs() const { return m_about_dialogs; }
    // Every notification shown, in order.
    const std::vector<NotificationRecord>& shown_notifications() const { return m_notifications; }
    // Every present_window() call, in order, with its token.
    const std::vector<std::pair<WindowId, std::string>>& presented() const { return m_presented; }

    Result<void> create_window(WindowId, const WindowAttributes&) override;
    void close_window(WindowId) override;
    Result<void> create_webview(WindowId, WebviewId, WebviewAttributes) override;
    void close_webview(WebviewId) override;
    WindowSystem& windows() override { return *this; }
    WebviewHost& webviews() override { return *this; }
    Menus& menus() override { return *this; }
    Notifications& notifications() override { return *this; }

    // The facets (headless_windows.cpp, headless_webviews.cpp, headless_menus.cpp,
    // headless_notifications.cpp).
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

    void show_notification(PlatformNotification notification, NotificationClicked on_click) override;

private:
    void report(PlatformEvent event);
    // Queues a native event: it reaches the handler from the loop, never from inside a call.
    void queue_event(PlatformEvent event);
    void finish_if_exiting();
    WindowRecord* find_window(WindowId);
    WebviewRecord* find_webview(WebviewId);

    // Guards the queue and the accepting flag only.
    mutable std::mutex m_queue_mutex;
    std::condition_variable m_queue_ready;
    std::deque<std::function<void()>> m_queue;
    bool m_accepting { true };

    EventHandler m_handler;
    bool m_running { false };
    std::optional<int> m_exit_requested;
    std::optional<int> m_exit_code;

    std::map<WindowId, WindowRecord> m_windows;
    std::map<WebviewId, WebviewRecord> m_webviews;
    std::vector<Monitor> m_monitors;
    std::optional<PhysicalPoint> m_cursor { PhysicalPoint { 0, 0 } };
    Theme m_system_theme { Theme::Light };
    std::optional<Theme> m_app_theme;

    MenuHandler m_menu_handler;
    std::vector<PopupRecord> m_popups;
    std::vector<std::pair<WindowId, EditingCommand>> m_editing_commands;
    std::vector<AboutDialog> m_about_dialogs;
    std::vector<std::pair<WindowId, std::string>> m_presented;
    std::vector<std::string> m_opened_externally;
    std::vector<NotificationRecord> m_notifications;
    std::unique_ptr<SingleInstance> m_instance;
};

}
