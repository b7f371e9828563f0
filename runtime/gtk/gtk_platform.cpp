// The GTK 3 + WebKitGTK 4.1 backend.
#include "runtime/gtk/gtk_platform.hpp"

#include "base/log.hpp"
#include "runtime/gtk/genuine_input.hpp"
#include "runtime/gtk/gobject_ptr.hpp"
#include "runtime/gtk/gtk_application.hpp"
#include "runtime/gtk/gtk_default_handler.hpp"
#include "runtime/gtk/gtk_downloads.hpp"
#include "runtime/gtk/gtk_menu.hpp"
#include "runtime/runtime_error.hpp"
#include "runtime/unreachable_page.hpp"
#include "support/url/url.hpp"
#include "support/xdg_base.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

namespace corvane::runtime::gtk {

namespace {

    // Pages call window.ipc.postMessage(text); WebKit offers the handler under its own name.
    constexpr std::string_view ipc_script = R"js(
Object.defineProperty(window, 'ipc', {
  value: Object.freeze({
    postMessage: function (message) { window.webkit.messageHandlers.ipc.postMessage(message); }
  })
});
)js";

#if CORVANE_AUTOMATION_SWITCH
    // Development builds only: whoever sets it may drive the web views through WebDriver.
    constexpr const char* automation_variable = "CORVANE_WEBVIEW_AUTOMATION";
#endif

    std::string take_string(gchar* text)
    {
        std::string result = text ? text : "";
        g_free(text);
        return result;
    }

    GdkRGBA to_rgba(Color color)
    {
        return { color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0 };
    }

    Monitor describe_monitor(GdkMonitor* monitor)
    {
        GdkRectangle geometry {};
        GdkRectangle workarea {};
        gdk_monitor_get_geometry(monitor, &geometry);
        gdk_monitor_get_workarea(monitor, &workarea);
        int const scale = gdk_monitor_get_scale_factor(monitor);
        auto const size = [scale](int length) { return static_cast<std::uint32_t>(std::max(length, 0) * scale); };
        Monitor result;
        if (char const* model = gdk_monitor_get_model(monitor))
            result.name = model;
        result.size = { size(geometry.width), size(geometry.height) };
        result.position = { geometry.x * scale, geometry.y * scale };
        result.work_area_size = { size(workarea.width), size(workarea.height) };
        result.work_area_position = { workarea.x * scale, workarea.y * scale };
        result.scale_factor = scale;
        return result;
    }

    // Whether two absolute URLs share scheme, host and port; false when either does not parse or
    // has no host.
    bool same_origin(const char* a, const std::string& b)
    {
        auto const first = url::Url::parse(a);
        auto const second = url::Url::parse(b);
        return first && second && first->has_host() && first->scheme() == second->scheme()
            && first->host() == second->host();
    }

    Error no_window() { return RuntimeError::window_not_found(); }
    // A web view that is gone answers like a dropped message.
    Error no_webview() { return RuntimeError::failed_to_receive_message(); }

}

struct GtkPlatform::Task {
    GtkPlatform* owner;
    std::function<void()> run;
    guint source { 0 };
};

struct GtkPlatform::Window {
    GtkPlatform* owner;
    WindowId id;
    GObjectPtr<GtkWidget> widget;
    // The window's one child: the menu bar (when there is one) above the content.
    GtkWidget* box { nullptr };
    // What fills the window under the menu bar: one web view, or `fixed`.
    GtkWidget* content { nullptr };
    // Holds child web views at their bounds; absent while one web view fills the window.
    GtkWidget* fixed { nullptr };
    GObjectPtr<GtkCssProvider> background;
    std::optional<Theme> forced_theme;
    // The look last reported (or found at creation), so that only a change is reported.
    Theme reported_theme { Theme::Light };
    bool maximizable { true };
    bool minimizable { true };
    bool visible_on_all_workspaces { false };
    bool content_protected { false };
    bool always_on_bottom { false };
    // Whether we asked for the window to be minimized. Wayland tells a client nothing of it
    // (xdg-shell has no "minimized" state), so there this is all we know; it ends when the
    // window gains the focus again, which only a restored window can.
    bool minimize_requested { false };
    // The last position and size reported, so that only real changes are reported.
    std::optional<GdkPoint> last_position;
    std::optional<GdkPoint> last_size;
    int last_scale { 1 };
    // The inside's size limits, kept so that a menu bar coming or going can move them.
    std::optional<LogicalSize> min_inner;
    std::optional<LogicalSize> max_inner;
};

namespace {

    // Where the application keeps what sites store, as (data, cache) folders: its own folders under
    // the user's XDG data and cache directories, named after the application id. Nothing without
    // an id (the backend's tests) or a home to put them in: such a store keeps nothing on disk.
    std::optional<std::pair<std::string, std::string>> application_data_store(const std::string& application_id)
    {
        if (application_id.empty())
            return std::nullopt;
        auto data = support::xdg_data_home();
        auto cache = support::xdg_cache_home();
        if (!data || !cache)
            return std::nullopt;
        return std::pair(*data + "/" + application_id, *cache + "/" + application_id);
    }

}

struct GtkPlatform::DataStore {
    GObjectPtr<WebKitWebContext> context;
    std::set<std::string> schemes;
    std::set<std::string> labels;
};

struct GtkPlatform::Webview {
    GtkPlatform* owner;
    WebviewId id;
    WindowId window;
    GObjectPtr<GtkWidget> widget;
    GObjectPtr<WebKitUserContentManager> content_manager;
    WebviewAttributes attributes;
    std::optional<LogicalRect> bounds;
    // The address of the document the main frame shows. WebKit's own URI moves on as soon as a
    // load starts or is redirected, while the old document still runs and still posts messages.
    std::string committed_uri;
    // The user's last press in the web view, spent by a link it sends to the default handler.
    GenuineInput input {};
    // The drag in progress: GTK reports a leave before every drop, and the dragged paths only
    // arrive after they were asked for.
    struct Drag {
        bool entered { false };
        bool want_enter { false };
        bool want_drop { false };
        bool dropped { false };
        unsigned generation { 0 };
        std::vector<std::string> paths;
        PhysicalPoint position;
    } drag;
    // While the application's own page cannot be reached, our page stands in for it.
    struct Unreachable {
        // The address that failed; empty while nothing stands in.
        std::string url;
        // Our page is loading: its commit is not the real page's.
        bool own_page_loading { false };
        // The next automatic attempt, armed while our page is on show.
        guint timer { 0 };
        RetrySchedule schedule;
    } unreachable;

    ~Webview() { cancel_retry(); }
    void cancel_retry()
    {
        if (unreachable.timer)
            g_source_remove(std::exchange(unreachable.timer, 0u));
    }
    WebKitWebView* view() const { return WEBKIT_WEB_VIEW(widget.get()); }
};

// Signal handlers: static functions with the record (or the platform) as data.
struct Signals {
    static gboolean run_task(gpointer data)
    {
        auto* task = static_cast<GtkPlatform::Task*>(data);
        {
            std::lock_guard const lock(task->owner->m_tasks_mutex);
            task->owner->m_tasks.erase(task);
        }
        task->run();
        return G_SOURCE_REMOVE;
    }

    static void delete_task(gpointer data) { delete static_cast<GtkPlatform::Task*>(data); }

    static gboolean configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data)
    {
        auto* window = static_cast<GtkPlatform::Window*>(data);
        int const scale = gtk_widget_get_scale_factor(widget);
        GdkPoint const now { event->x, event->y };
        auto const last = std::exchange(window->last_position, now);
        if (!last || last->x != now.x || last->y != now.y)
            window->owner->queue_event(platform_event::Window { window->id, Moved { { now.x * scale, now.y * scale } } });
        return FALSE;
    }

    // Sizes come from allocations: a window that is mapped at its requested size without a
    // window manager (Xvfb) never gets a configure event.
    static void size_allocate(GtkWidget* widget, GdkRectangle*, gpointer data)
    {
        auto* window = static_cast<GtkPlatform::Window*>(data);
        int const scale = gtk_widget_get_scale_factor(widget);
        GdkPoint now {};
        gtk_window_get_size(GTK_WINDOW(widget), &now.x, &now.y);
        now.y -= window->owner->menu_bar_height(*window);
        auto const last = std::exchange(window->last_size, now);
        if (last && last->x == now.x && last->y == now.y)
            return;
        window->owner->queue_event(platform_event::Window { window->id,
            Resized { { static_cast<std::uint32_t>(std::max(now.x, 0) * scale), static_cast<std::uint32_t>(std::max(now.y, 0) * scale) } } });
    }

    static gboolean delete_event(GtkWidget*, GdkEvent*, gpointer data)
    {
        // The runtime decides whether the window goes; GTK must not destroy it by itself.
        auto* window = static_cast<GtkPlatform::Window*>(data);
        window->owner->queue_event(platform_event::Window { window->id, CloseButtonPressed {} });
        return TRUE;
    }

    static void destroy(GtkWidget* widget, gpointer data)
    {
        auto* window = static_cast<GtkPlatform::Window*>(data);
        g_signal_handlers_disconnect_by_data(widget, window);
        window->owner->m_menus->forget_window(window->id);
        window->owner->forget_window(window->id);
    }

    static gboolean focus_in(GtkWidget*, GdkEvent*, gpointer data)
    {
        auto* window = static_cast<GtkPlatform::Window*>(data);
        window->minimize_requested = false;
        window->owner->queue_event(platform_event::Window { window->id, Focused { true } });
        return FALSE;
    }

    static gboolean focus_out(GtkWidget*, GdkEvent*, gpointer data)
    {
        auto* window = static_cast<GtkPlatform::Window*>(data);
        window->owner->queue_event(platform_event::Window { window->id, Focused { false } });
        return FALSE;
    }

    static void scale_changed(GtkWidget* widget, GParamSpec*, gpointer data)
    {
        auto* window = static_cast<GtkPlatform::Window*>(data);
        int const scale = gtk_widget_get_scale_factor(widget);
        if (scale == window->last_scale)
            return;
        window->last_scale = scale;
        int width = 0;
        int height = 0;
        gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
        // The inside, as Resized and inner_size report it: the menu bar is chrome.
        height = std::max(height - window->owner->menu_bar_height(*window), 0);
        window->owner->queue_event(platform_event::Window { window->id,
            ScaleFactorChanged { static_cast<double>(scale),
                { static_cast<std::uint32_t>(std::max(width, 0) * scale), static_cast<std::uint32_t>(height * scale) } } });
    }

    // Settings change for many reasons (a theme of the same look, a setting written again with
    // its value): only a change between light and dark is reported.
    static void theme_changed(GtkSettings*, GParamSpec*, gpointer data) { static_cast<GtkPlatform*>(data)->report_theme_changes(); }

    static void network_changed(GNetworkMonitor*, gboolean available, gpointer data)
    {
        if (!available)
            return;
        // The network is back: pages waiting for their next attempt try at once.
        auto* platform = static_cast<GtkPlatform*>(data);
        for (auto const& [id, webview] : platform->m_webviews) {
            if (webview->unreachable.timer) {
                webview->unreachable.schedule.reset();
                platform->retry_unreachable(*webview);
            }
        }
    }

    static gboolean retry_timer(gpointer data)
    {
        auto* webview = static_cast<GtkPlatform::Webview*>(data);
        webview->unreachable.timer = 0;
        webview->owner->retry_unreachable(*webview);
        return G_SOURCE_REMOVE;
    }

    // Whether a failed main-frame load means the page could not be reached: not a load the
    // engine or the user cancelled, not one a policy decision stopped (a refused navigation, a
    // response turned into a download), not a failure after the document had arrived.
    static bool means_unreachable(WebKitLoadEvent event, const GError* error)
    {
        if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED || !error)
            return false;
        if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED)
            return false;
        return error->domain != WEBKIT_POLICY_ERROR && error->domain != WEBKIT_PLUGIN_ERROR
            && error->domain != WEBKIT_DOWNLOAD_ERROR;
    }

    static gboolean load_failed(WebKitWebView*, WebKitLoadEvent event, gchar* failing_uri, GError* error, gpointer data)
    {
        auto* webview = static_cast<GtkPlatform::Webview*>(data);
        // Whatever failed here replaced our page's load, if it was still under way.
        webview->unreachable.own_page_loading = false;
        auto const& covers = webview->attributes.unreachable_page.covers;
        if (!covers || !failing_uri || !means_unreachable(event, error) || !covers(failing_uri))
            return FALSE;
        webview->owner->show_unreachable_page(*webview, failing_uri, error->message ? error->message : "");
        return TRUE; // Not the engine's own error page.
    }

    static void uri_scheme_request(WebKitURISchemeRequest* request, gpointer data)
    {
        auto* platform = static_cast<GtkPlatform*>(data);
        auto const fail_request = [request](const char* why) {
            GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, why);
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
        };
        WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
        GtkPlatform::Webview* webview = nullptr;
        for (auto const& [id, candidate] : platform->m_webviews) {
            if (candidate->view() == view)
                webview = candidate.get();
        }
        std::string const scheme = webkit_uri_scheme_request_get_scheme(request);
        auto const handler = webview ? webview->attributes.uri_scheme_handlers.find(scheme)
                                     : decltype(webview->attributes.uri_scheme_handlers.end()) {};
        if (!webview || handler == webview->attributes.uri_scheme_handlers.end()) {
            fail_request("no handler for this scheme in this web view");
            return;
        }

        SchemeRequest incoming;
        char const* method = webkit_uri_scheme_request_get_http_method(request);
        incoming.method = method ? method : "GET";
        incoming.uri = webkit_uri_scheme_request_get_uri(request);
        if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
            soup_message_headers_foreach(
                headers,
                [](const char* name, const char* value, gpointer list) {
                    static_cast<HeaderList*>(list)->emplace_back(name, value);
                },
                &incoming.headers);
        }
        if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
            // Read only when the handler asks, after it has checked the headers, and no further
            // than it accepts. An in-memory stream: reading it does not block.
            auto const stream = GObjectPtr<GInputStream>::adopt(body);
            incoming.body = SchemeBody::from_reader([stream](std::size_t limit) {
                SchemeBody::Bytes bytes;
                std::uint8_t buffer[16384];
                while (bytes.size() <= limit) {
                    gssize const read = g_input_stream_read(stream.get(), buffer, sizeof buffer, nullptr, nullptr);
                    if (read <= 0)
                        break;
                    bytes.insert(bytes.end(), buffer, buffer + read);
                }
                return bytes;
            });
        }

        auto const held = GObjectPtr<WebKitURISchemeRequest>::retain(request);
        SchemeResponder responder([platform, held](std::optional<SchemeResponse> response) {
            auto finish = [held, response = std::move(response)] {
                if (!response) {
                    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "request dropped unanswered");
                    webkit_uri_scheme_request_finish_error(held.get(), error);
                    g_error_free(error);
                    return;
                }
                GBytes* bytes = g_bytes_new(response->body.data(), response->body.size());
                auto const stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
                g_bytes_unref(bytes);
                auto const answer = GObjectPtr<WebKitURISchemeResponse>::adopt(
                    webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(response->body.size())));
                webkit_uri_scheme_response_set_status(answer.get(), response->status, nullptr);
                SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
                for (auto const& [name, value] : response->headers) {
                    soup_message_headers_append(headers, name.c_str(), value.c_str());
                    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
                        webkit_uri_scheme_response_set_content_type(answer.get(), value.c_str());
                }
                webkit_uri_scheme_response_set_http_headers(answer.get(), headers);
                webkit_uri_scheme_request_finish_with_response(held.get(), answer.get());
            };
            // WebKit objects belong to the main thread.
            if (platform->is_main_thread())
                finish();
            else
                platform->post(std::move(finish));
        });
        handler->second(std::move(incoming), std::move(responder));
    }

    static void script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data)
    {
        auto* webview = static_cast<GtkPlatform::Webview*>(data);
        if (!webview->attributes.ipc_handler)
            return;
        // Only a text is read, and only one of bounded length: turning a value into text copies
        // it, and an array's text joins every element, nested ones included.
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        std::optional<std::string> text;
        if (jsc_value_is_string(value)) {
            auto const length = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(value, "length"));
            if (length && jsc_value_to_double(length.get()) <= static_cast<double>(webview->attributes.max_ipc_message_length))
                text = take_string(jsc_value_to_string(value));
        } else if (!jsc_value_is_object(value)) {
            text = take_string(jsc_value_to_string(value));
        }
        // WebKit gives no frame for a message: the top document's committed address is the
        // caller's, and the invoke key keeps out frames that never saw it.
        webview->attributes.ipc_handler(std::move(text), webview->committed_uri);
    }

    static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
    {
        auto* webview = static_cast<GtkPlatform::Webview*>(data);
        auto const& handler = webview->attributes.navigation_handler;
        if (!handler)
            return FALSE;
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            // Subframes and subresources are the page's business.
            if (!webkit_response_policy_decision_is_main_frame_main_resource(response))
                return FALSE;
            char const* uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response));
            if (handler(NavigationRequest { uri ? uri : "", NavigationKind::MainFrameResponse, false, false })
                == NavigationDecision::Allow)
                return FALSE; // The engine shows the document, or downloads what it cannot show.
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        WebKitNavigationAction* action
            = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        auto const request = navigation_request(webview, action,
            type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? NavigationKind::NewWindow : NavigationKind::Frame);
        switch (handler(request)) {
        case NavigationDecision::Allow:
            webkit_policy_decision_use(decision);
            break;
        case NavigationDecision::OpenExternally:
            webkit_policy_decision_ignore(decision);
            open_externally(webview, request.url);
            break;
        case NavigationDecision::Refuse:
            webkit_policy_decision_ignore(decision);
            break;
        }
        return TRUE;
    }

    // window.open asks for a web view without a policy decision first. None is ever made: the
    // request is decided like a link with a target, and may only leave for the default handler.
    static GtkWidget* create_webview(WebKitWebView*, WebKitNavigationAction* action, gpointer data)
    {
        auto* webview = static_cast<GtkPlatform::Webview*>(data);
        if (!webview->attributes.navigation_handler)
            return nullptr;
        auto const request = navigation_request(webview, action, NavigationKind::NewWindow);
        if (webview->attributes.navigation_handler(request) == NavigationDecision::OpenExternally)
            open_externally(webview, request.url);
        return nullptr;
    }

    // A navigation counts as the user's only when WebKit says so and the user did press in the
    // web view just before: scripts the runtime evaluates run as gestures too.
    static NavigationRequest navigation_request(GtkPlatform::Webview* webview, WebKitNavigationAction* action, NavigationKind kind)
    {
        char const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        return NavigationRequest {
            uri ? uri : "",
            kind,
            webkit_navigation_action_is_user_gesture(action) != FALSE && webview->input.recent(),
            webkit_navigation_action_is_redirect(action) != FALSE,
        };
    }

    // One press sends at most one link out of the application.
    static void open_externally(GtkPlatform::Webview* webview, const std::string& url)
    {
        webview->input.spend();
        webview->owner->m_uri_launcher(url);
    }

    static gboolean pressed(GtkWidget*, GdkEvent*, gpointer data)
    {
        static_cast<GtkPlatform::Webview*>(data)->input.pressed();
        return FALSE;
    }

    static void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
    {
        auto* webview = static_cast<GtkPlatform::Webview*>(data);
        auto& unreachable = webview->unreachable;
        if (event == WEBKIT_LOAD_STARTED && !unreachable.own_page_loading) {
            // An attempt is under way (ours, or the user's Retry): its end decides what follows.
            webview->cancel_retry();
        } else if (event == WEBKIT_LOAD_COMMITTED && unreachable.own_page_loading) {
            unreachable.own_page_loading = false;
            webview->cancel_retry();
            auto const delay = unreachable.schedule.next();
            unreachable.timer = g_timeout_add_full(
                G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), Signals::retry_timer, webview, nullptr);
        } else if (event == WEBKIT_LOAD_COMMITTED && !unreachable.url.empty()) {
            // The real page arrived: ours is gone and nothing more is tried.
            webview->cancel_retry();
            unreachable.schedule.reset();
            unreachable.url.clear();
        }
        if (event == WEBKIT_LOAD_COMMITTED) {
            char const* committed = webkit_web_view_get_uri(view);
            webview->committed_uri = committed ? committed : "";
        }
        if (!webview->attributes.page_load_handler)
            return;
        char const* uri = webkit_web_view_get_uri(view);
        if (event == WEBKIT_LOAD_STARTED)
            webview->attributes.page_load_handler(PageLoadEvent::Started, uri ? uri : "");
        else if (event == WEBKIT_LOAD_COMMITTED)
            webview->attributes.page_load_handler(PageLoadEvent::Committed, uri ? uri : "");
        else if (event == WEBKIT_LOAD_FINISHED)
            webview->attributes.page_load_handler(PageLoadEvent::Finished, uri ? uri : "");
    }

    // A document moving within its origin (history.pushState, a fragment) commits nothing; a URI
    // that changes while no load is on its way is such a move. A pending load's URI may show up
    // here before the load reports its start, so a move never crosses origins.
    static void uri_changed(WebKitWebView* view, GParamSpec*, gpointer data)
    {
        auto* webview = static_cast<GtkPlatform::Webview*>(data);
        char const* uri = webkit_web_view_get_uri(view);
        if (!uri || webkit_web_view_is_loading(view) || !same_origin(uri, webview->committed_uri))
            return;
        webview->committed_uri = uri;
    }

    static void web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data)
    {
        auto* webview = static_cast<GtkPlatform::Webview*>(data);
        webview->owner->queue_event(platform_event::WebContentProcessTerminated { webview->id });
    }

    static PhysicalPoint drag_position(GtkWidget* widget, gint x, gint y)
    {
        int const scale = gtk_widget_get_scale_factor(widget);
        return { static_cast<double>(x * scale), static_cast<double>(y * scale) };
    }

    static void report_drag(GtkPlatform::Webview* webview, DragDropEvent::Kind kind, bool with_paths)
    {
        DragDropEvent event { kind, with_paths ? webview->drag.paths : std::vector<std::string> {}, webview->drag.position };
        webview->owner->queue_event(platform_event::WebviewDragDrop { webview->id, std::move(event) });
    }

    static gboolean drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data)
    {
        auto* webview = static_cast<GtkPlatform::Webview*>(data);
        auto& drag = webview->drag;
        drag.position = drag_position(widget, x, y);
        drag.dropped = false;
        if (!drag.entered && !drag.want_enter) {
            drag.want_enter = true;
            gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
        } else if (drag.entered) {
            report_drag(webview, DragDropEvent::Kind::Over, false);
        }
        gdk_drag_status(context, GDK_ACTION_COPY, time);
        return TRUE;
    }

    static void drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
        guint, guint time, gpointer data)
    {
        auto* webview = static_cast<GtkPlatform::Webview*>(data);
        auto& drag = webview->drag;
        drag.paths.clear();
        if (gchar** uris = gtk_selection_data_get_uris(selection)) {
            for (gchar** uri = uris; *uri; ++uri) {
                if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr))
                    drag.paths.push_back(take_string(path));
            }
            g_strfreev(uris);
        }
        if (drag.want_enter) {
            drag.want_enter = false;
            drag.entered = true;
            report_drag(webview, DragDropEvent::Kind::Enter, true);
        }
        if (drag.want_drop) {
            drag.want_drop = false;
            report_drag(webview, DragDropEvent::Kind::Drop, true);
            gtk_drag_finish(context, TRUE, FALSE, time);
            drag = {};
            drag.dropped = true;
        }
        // The page's own drop handling stays out of it.
        g_signal_stop_emission_by_name(widget, "drag-data-received");
    }

    static gboolean drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data)
    {
        auto* webview = static_cast<GtkPlatform::Webview*>(data);
        auto& drag = webview->drag;
        drag.position = drag_position(widget, x, y);
        if (drag.entered && !drag.want_enter) {
            report_drag(webview, DragDropEvent::Kind::Drop, true);
            gtk_drag_finish(context, TRUE, FALSE, time);
            drag = {};
            drag.dropped = true;
        } else {
            drag.want_drop = true;
            gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
        }
        return TRUE;
    }

    static void drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data)
    {
        auto* webview = static_cast<GtkPlatform::Webview*>(data);
        // A drop follows the leave within the same dispatch; decide once it had its chance.
        unsigned const generation = ++webview->drag.generation;
        GtkPlatform* platform = webview->owner;
        WebviewId const id = webview->id;
        platform->post([platform, id, generation] {
            auto* current = platform->find_webview(id);
            if (!current || current->drag.generation != generation || current->drag.dropped || !current->drag.entered)
                return;
            report_drag(current, DragDropEvent::Kind::Leave, false);
            current->drag = {};
        });
        g_signal_stop_emission_by_name(widget, "drag-leave");
    }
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
    g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(Signals::theme_changed), this);
    g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(Signals::theme_changed), this);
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
    std::set<Task*> left;
    {
        std::lock_guard const lock(m_tasks_mutex);
        m_accepting = false;
        left.swap(m_tasks);
    }
    for (Task* task : left)
        g_source_remove(task->source);
}

// The loop.

void GtkPlatform::post(std::function<void()> task)
{
    std::lock_guard const lock(m_tasks_mutex);
    if (!m_accepting)
        return;
    auto* pending = new Task { this, std::move(task) };
    m_tasks.insert(pending);
    pending->source = g_idle_add_full(G_PRIORITY_DEFAULT, Signals::run_task, pending, Signals::delete_task);
}

int GtkPlatform::run(EventHandler on_event)
{
    m_handler = std::move(on_event);
    m_loop = g_main_loop_new(nullptr, FALSE);
    post([this] { report(platform_event::Started {}); });
    if (m_instance)
        m_instance->deliver_to([this](InstanceRequest request) {
            if (request.kind == InstanceRequest::Kind::Reopen)
                queue_event(platform_event::Reopen { request.activation_token.value_or("") });
            else
                queue_event(platform_event::Opened { std::move(request.urls), std::move(request.activation_token) });
        });
    if (!m_exit_requested)
        g_main_loop_run(m_loop);
    g_main_loop_unref(m_loop);
    m_loop = nullptr;

    // Whatever is still queued is dropped unrun; its reply senders wake their waiters.
    std::set<Task*> left;
    {
        std::lock_guard const lock(m_tasks_mutex);
        m_accepting = false;
        left.swap(m_tasks);
    }
    for (Task* task : left)
        g_source_remove(task->source);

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

void GtkPlatform::forget_window(WindowId id)
{
    // Called from the window's "destroy" signal: its web views went with it. The records are
    // released from the loop, after GTK has finished destroying the widgets.
    for (auto& [webview_id, webview] : m_webviews) {
        if (webview->window == id) {
            g_signal_handlers_disconnect_by_data(webview->widget.get(), webview.get());
            g_signal_handlers_disconnect_by_data(webview->content_manager.get(), webview.get());
            m_downloads->forget_webview(webview->view());
            webview->cancel_retry();
        }
    }
    post([this, id] {
        std::erase_if(m_webviews, [id](const auto& entry) { return entry.second->window == id; });
        m_windows.erase(id);
        report(platform_event::Window { id, Destroyed {} });
    });
}

Theme GtkPlatform::system_theme() const
{
    gboolean prefer_dark = FALSE;
    gchar* theme_name = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
        &theme_name, nullptr);
    std::string const name = take_string(theme_name);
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

void GtkPlatform::show_unreachable_page(Webview& webview, const std::string& url, const std::string& reason)
{
    watch_network();
    webview.cancel_retry();
    webview.unreachable.url = url;
    webview.unreachable.own_page_loading = true;
    // Shown as the failed address's content, so that a reload asks for that address again. The
    // page is ours alone: what came from outside is escaped, and it runs no script.
    std::string const page = unreachable_page(webview.attributes.unreachable_page.product_name, url, reason);
    webkit_web_view_load_alternate_html(webview.view(), page.c_str(), url.c_str(), url.c_str());
}

void GtkPlatform::retry_unreachable(Webview& webview)
{
    webview.cancel_retry();
    if (!webview.unreachable.url.empty())
        webkit_web_view_load_uri(webview.view(), webview.unreachable.url.c_str());
}

void GtkPlatform::watch_network()
{
    if (m_network_monitor)
        return;
    m_network_monitor = g_network_monitor_get_default();
    g_signal_connect(m_network_monitor, "network-changed", G_CALLBACK(Signals::network_changed), this);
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

// Windows.

Result<void> GtkPlatform::create_window(WindowId id, const WindowAttributes& attributes)
{
    auto record = std::make_unique<Window>();
    record->owner = this;
    record->id = id;
    record->widget = GObjectPtr<GtkWidget>::retain(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    GtkWidget* widget = record->widget.get();
    GtkWindow* window = GTK_WINDOW(widget);
    if (attributes.parent) {
        auto* parent = find_window(*attributes.parent);
        if (!parent) {
            gtk_widget_destroy(widget);
            return fail(RuntimeError::window_not_found());
        }
        gtk_window_set_transient_for(window, GTK_WINDOW(parent->widget.get()));
    }

    gtk_window_set_title(window, attributes.title.c_str());
    LogicalSize const size = attributes.inner_size.value_or(default_inner_size);
    gtk_window_set_default_size(window, static_cast<gint>(std::lround(size.width)), static_cast<gint>(std::lround(size.height)));
    if (attributes.position)
        gtk_window_move(window, static_cast<gint>(std::lround(attributes.position->x)), static_cast<gint>(std::lround(attributes.position->y)));
    else if (attributes.center)
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(window, attributes.resizable);
    gtk_window_set_deletable(window, attributes.closable);
    gtk_window_set_decorated(window, attributes.decorations);
    gtk_window_set_keep_above(window, attributes.always_on_top);
    gtk_window_set_keep_below(window, attributes.always_on_bottom);
    gtk_window_set_focus_on_map(window, attributes.focus);
    record->maximizable = attributes.maximizable;
    record->minimizable = attributes.minimizable;
    record->content_protected = attributes.content_protected;
    record->always_on_bottom = attributes.always_on_bottom;
    record->visible_on_all_workspaces = attributes.visible_on_all_workspaces;
    record->forced_theme = attributes.theme;
    if (attributes.visible_on_all_workspaces)
        gtk_window_stick(window);
    if (attributes.maximized)
        gtk_window_maximize(window);
    if (attributes.fullscreen)
        gtk_window_fullscreen(window);

    // First of the window's key handlers: the page has a key before the menu's accelerators.
    GtkMenus::page_keys_first(window);
    g_signal_connect(widget, "configure-event", G_CALLBACK(Signals::configure), record.get());
    g_signal_connect(widget, "size-allocate", G_CALLBACK(Signals::size_allocate), record.get());
    g_signal_connect(widget, "delete-event", G_CALLBACK(Signals::delete_event), record.get());
    g_signal_connect(widget, "destroy", G_CALLBACK(Signals::destroy), record.get());
    g_signal_connect(widget, "focus-in-event", G_CALLBACK(Signals::focus_in), record.get());
    g_signal_connect(widget, "focus-out-event", G_CALLBACK(Signals::focus_out), record.get());
    g_signal_connect(widget, "notify::scale-factor", G_CALLBACK(Signals::scale_changed), record.get());
    record->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(widget), record->box);
    gtk_widget_show(record->box);

    m_windows.insert_or_assign(id, std::move(record));
    set_size_constraints(id,
        attributes.min_width || attributes.min_height
            ? std::optional(LogicalSize { attributes.min_width.value_or(0), attributes.min_height.value_or(0) })
            : std::nullopt,
        attributes.max_width || attributes.max_height
            ? std::optional(LogicalSize { attributes.max_width.value_or(G_MAXINT), attributes.max_height.value_or(G_MAXINT) })
            : std::nullopt);
    set_background_color(id, attributes.background_color);
    set_icon(id, attributes.icon);
    if (attributes.theme)
        apply_theme();
    if (attributes.visible)
        gtk_widget_show(widget);
    auto* created = find_window(id);
    created->last_scale = gtk_widget_get_scale_factor(widget);
    created->reported_theme = created->forced_theme.value_or(m_app_theme.value_or(system_theme()));
    return {};
}

void GtkPlatform::close_window(WindowId id)
{
    if (auto* window = find_window(id)) {
        m_menus->close_popup(id);
        gtk_widget_destroy(window->widget.get());
    }
}

Result<double> GtkPlatform::scale_factor(WindowId id) const
{
    auto* window = find_window(id);
    if (!window)
        return fail(no_window());
    return static_cast<double>(gtk_widget_get_scale_factor(window->widget.get()));
}

Result<LogicalSize> GtkPlatform::content_size(WindowId id) const
{
    auto* window = find_window(id);
    if (!window)
        return fail(no_window());
    int width = 0;
    int height = 0;
    gtk_window_get_size(GTK_WINDOW(window->widget.get()), &width, &height);
    height = std::max(height - menu_bar_height(*window), 0);
    return LogicalSize { static_cast<double>(width), static_cast<double>(height) };
}

Result<PhysicalSize> GtkPlatform::outer_size(WindowId id) const
{
    auto* window = find_window(id);
    if (!window)
        return fail(no_window());
    int const scale = gtk_widget_get_scale_factor(window->widget.get());
    GdkWindow* native = gtk_widget_get_window(window->widget.get());
    if (!native) {
        int width = 0;
        int height = 0;
        gtk_window_get_size(GTK_WINDOW(window->widget.get()), &width, &height);
        return to_physical(LogicalSize { static_cast<double>(width), static_cast<double>(height) }, scale);
    }
    GdkRectangle frame {};
    gdk_window_get_frame_extents(native, &frame);
    return to_physical(LogicalSize { static_cast<double>(frame.width), static_cast<double>(frame.height) }, scale);
}

Result<PhysicalPosition> GtkPlatform::inner_position(WindowId id) const
{
    auto* window = find_window(id);
    if (!window)
        return fail(no_window());
    int const scale = gtk_widget_get_scale_factor(window->widget.get());
    int x = 0;
    int y = 0;
    if (GdkWindow* native = gtk_widget_get_window(window->widget.get()))
        gdk_window_get_origin(native, &x, &y);
    else
        gtk_window_get_position(GTK_WINDOW(window->widget.get()), &x, &y);
    y += menu_bar_height(*window);
    return PhysicalPosition { x * scale, y * scale };
}

Result<PhysicalPosition> GtkPlatform::outer_position(WindowId id) const
{
    auto* window = find_window(id);
    if (!window)
        return fail(no_window());
    int const scale = gtk_widget_get_scale_factor(window->widget.get());
    int x = 0;
    int y = 0;
    gtk_window_get_position(GTK_WINDOW(window->widget.get()), &x, &y);
    return PhysicalPosition { x * scale, y * scale };
}

Result<std::string> GtkPlatform::title(WindowId id) const
{
    auto* window = find_window(id);
    if (!window)
        return fail(no_window());
    char const* title = gtk_window_get_title(GTK_WINDOW(window->widget.get()));
    return std::string(title ? title : "");
}

namespace {

    // Whether the window system tells us when a window is minimized: X11 does, Wayland does not.
    bool reports_minimized(GtkWidget* widget)
    {
#ifdef GDK_WINDOWING_WAYLAND
        return !GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(widget));
#else
        (void)widget;
        return true;
#endif
    }

}

Result<bool> GtkPlatform::flag(WindowId id, WindowFlag flag) const
{
    auto* window = find_window(id);
    if (!window)
        return fail(no_window());
    GtkWidget* widget = window->widget.get();
    GdkWindow* native = gtk_widget_get_window(widget);
    GdkWindowState const state = native ? gdk_window_get_state(native) : GdkWindowState {};
    switch (flag) {
    case WindowFlag::Fullscreen:
        return (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    case WindowFlag::Minimized:
        return (state & GDK_WINDOW_STATE_ICONIFIED) != 0 || (window->minimize_requested && !reports_minimized(widget));
    case WindowFlag::Maximized:
        return gtk_window_is_maximized(GTK_WINDOW(widget)) != FALSE;
    case WindowFlag::Focused:
        return gtk_window_is_active(GTK_WINDOW(widget)) != FALSE;
    case WindowFlag::Decorated:
        return gtk_window_get_decorated(GTK_WINDOW(widget)) != FALSE;
    case WindowFlag::Resizable:
        return gtk_window_get_resizable(GTK_WINDOW(widget)) != FALSE;
    case WindowFlag::Maximizable:
        return window->maximizable;
    case WindowFlag::Minimizable:
        return window->minimizable;
    case WindowFlag::Closable:
        return gtk_window_get_deletable(GTK_WINDOW(widget)) != FALSE;
    case WindowFlag::Visible:
        // Shown and not minimized. On X11 GDK keeps the iconified state the window manager sets;
        // a Wayland compositor never tells a client it was minimized, so there a minimized
        // window still reads as visible.
        return gtk_widget_get_visible(widget) != FALSE && (state & GDK_WINDOW_STATE_ICONIFIED) == 0;
    case WindowFlag::Enabled:
        return gtk_widget_get_sensitive(widget) != FALSE;
    case WindowFlag::AlwaysOnTop:
        return (state & GDK_WINDOW_STATE_ABOVE) != 0;
    case WindowFlag::AlwaysOnBottom:
        return window->always_on_bottom;
    case WindowFlag::VisibleOnAllWorkspaces:
        return window->visible_on_all_workspaces;
    case WindowFlag::ContentProtected:
        return window->content_protected;
    }
    return false;
}

Result<Theme> GtkPlatform::theme(WindowId id) const
{
    auto* window = find_window(id);
    if (!window)
        return fail(no_window());
    if (window->forced_theme)
        return *window->forced_theme;
    return m_app_theme.value_or(system_theme());
}

void GtkPlatform::set_title(WindowId id, const std::string& title)
{
    if (auto* window = find_window(id))
        gtk_window_set_title(GTK_WINDOW(window->widget.get()), title.c_str());
}

void GtkPlatform::set_flag(WindowId id, WindowFlag flag, bool on)
{
    auto* window = find_window(id);
    if (!window)
        return;
    GtkWidget* widget = window->widget.get();
    GtkWindow* native = GTK_WINDOW(widget);
    switch (flag) {
    case WindowFlag::Fullscreen:
        on ? gtk_window_fullscreen(native) : gtk_window_unfullscreen(native);
        break;
    case WindowFlag::Minimized:
        window->minimize_requested = on;
        on ? gtk_window_iconify(native) : gtk_window_deiconify(native);
        break;
    case WindowFlag::Maximized:
        on ? gtk_window_maximize(native) : gtk_window_unmaximize(native);
        break;
    case WindowFlag::Focused:
        if (on)
            gtk_window_present(native);
        break;
    case WindowFlag::Decorated:
        gtk_window_set_decorated(native, on);
        break;
    case WindowFlag::Resizable:
        gtk_window_set_resizable(native, on);
        break;
    case WindowFlag::Maximizable:
        window->maximizable = on;
        break;
    case WindowFlag::Minimizable:
        window->minimizable = on;
        break;
    case WindowFlag::Closable:
        gtk_window_set_deletable(native, on);
        break;
    case WindowFlag::Visible:
        if (!on)
            m_menus->close_popup(id);
        on ? gtk_widget_show(widget) : gtk_widget_hide(widget);
        break;
    case WindowFlag::Enabled:
        gtk_widget_set_sensitive(widget, on);
        break;
    case WindowFlag::AlwaysOnTop:
        gtk_window_set_keep_above(native, on);
        break;
    case WindowFlag::AlwaysOnBottom:
        window->always_on_bottom = on;
        gtk_window_set_keep_below(native, on);
        break;
    case WindowFlag::VisibleOnAllWorkspaces:
        window->visible_on_all_workspaces = on;
        on ? gtk_window_stick(native) : gtk_window_unstick(native);
        break;
    case WindowFlag::ContentProtected:
        // FIXME: X11 has no way to keep a window out of screen captures; the flag is only kept.
        window->content_protected = on;
        break;
    }
}

void GtkPlatform::present_window(WindowId id, const std::string& activation_token)
{
    auto* window = find_window(id);
    if (!window)
        return;
    GtkWidget* widget = window->widget.get();
    GdkDisplay* display = gtk_widget_get_display(widget);
    window->minimize_requested = false;
    // As GtkApplication does with the token a launch forwards: the display keeps it, and the
    // next focus request of a window uses it (Wayland: xdg-activation's activate; X11: the
    // startup id's time stamp becomes the user time that _NET_ACTIVE_WINDOW carries).
    bool const token = !activation_token.empty() && g_utf8_validate(activation_token.c_str(), -1, nullptr);
#ifdef GDK_WINDOWING_WAYLAND
    if (token && GDK_IS_WAYLAND_DISPLAY(display))
        gdk_wayland_display_set_startup_notification_id(display, activation_token.c_str());
#endif
#ifdef GDK_WINDOWING_X11
    if (token && GDK_IS_X11_DISPLAY(display))
        gdk_x11_display_set_startup_notification_id(display, activation_token.c_str());
#endif
    // Wayland cannot un-minimize from the client side: the activation does that.
    gtk_window_deiconify(GTK_WINDOW(widget));
    gtk_window_present(GTK_WINDOW(widget));
#ifdef GDK_WINDOWING_X11
    // Ends the launcher's busy cursor for that launch.
    if (token && GDK_IS_X11_DISPLAY(display))
        gdk_display_notify_startup_complete(display, activation_token.c_str());
#endif
}

void GtkPlatform::set_inner_size(WindowId id, LogicalSize size)
{
    if (auto* window = find_window(id)) {
        gtk_window_resize(GTK_WINDOW(window->widget.get()), std::max(1, static_cast<gint>(std::lround(size.width))),
            std::max(1, static_cast<gint>(std::lround(size.height))) + menu_bar_height(*window));
    }
}

void GtkPlatform::set_outer_position(WindowId id, LogicalPosition position)
{
    if (auto* window = find_window(id))
        gtk_window_move(GTK_WINDOW(window->widget.get()), static_cast<gint>(std::lround(position.x)), static_cast<gint>(std::lround(position.y)));
}

void GtkPlatform::set_size_constraints(WindowId id, std::optional<LogicalSize> min, std::optional<LogicalSize> max)
{
    auto* window = find_window(id);
    if (!window)
        return;
    window->min_inner = min;
    window->max_inner = max;
    apply_size_constraints(*window);
}

void GtkPlatform::apply_size_constraints(const Window& window)
{
    auto const& min = window.min_inner;
    auto const& max = window.max_inner;
    int const bar = menu_bar_height(window);
    GdkGeometry geometry {};
    int hints = 0;
    auto const length = [](double value) { return static_cast<gint>(std::clamp(std::lround(value), 0l, static_cast<long>(G_MAXINT))); };
    if (min) {
        geometry.min_width = length(min->width);
        geometry.min_height = length(min->height + bar);
        hints |= GDK_HINT_MIN_SIZE;
    }
    if (max) {
        geometry.max_width = length(max->width);
        geometry.max_height = length(max->height + bar);
        hints |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(GTK_WINDOW(window.widget.get()), nullptr, &geometry, static_cast<GdkWindowHints>(hints));
}

int GtkPlatform::menu_bar_height(const Window& window) const
{
    GtkWidget* bar = m_menus->menu_bar(window.id);
    if (!bar || !gtk_widget_get_visible(bar))
        return 0;
    // A bar not laid out yet takes its natural height.
    if (gtk_widget_get_realized(bar)) {
        if (int const allocated = gtk_widget_get_allocated_height(bar); allocated > 1)
            return allocated;
    }
    int natural = 0;
    gtk_widget_get_preferred_height(bar, nullptr, &natural);
    return natural;
}

void GtkPlatform::set_theme(WindowId id, std::optional<Theme> theme)
{
    if (auto* window = find_window(id)) {
        window->forced_theme = theme;
        apply_theme();
        report_theme_changes();
    }
}

void GtkPlatform::set_background_color(WindowId id, std::optional<Color> color)
{
    auto* window = find_window(id);
    if (!window)
        return;
    GtkStyleContext* style = gtk_widget_get_style_context(window->widget.get());
    if (window->background) {
        gtk_style_context_remove_provider(style, GTK_STYLE_PROVIDER(window->background.get()));
        window->background = {};
    }
    if (!color)
        return;
    window->background = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
    std::string const css = "window { background-color: rgba(" + std::to_string(color->r) + "," + std::to_string(color->g) + ","
        + std::to_string(color->b) + "," + std::to_string(color->a / 255.0) + "); }";
    gtk_css_provider_load_from_data(window->background.get(), css.c_str(), -1, nullptr);
    gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(window->background.get()), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void GtkPlatform::set_icon(WindowId id, std::optional<RgbaImage> icon)
{
    auto* window = find_window(id);
    if (!window)
        return;
    if (!icon || icon->width == 0 || icon->height == 0
        || icon->rgba.size() != static_cast<std::size_t>(icon->width) * icon->height * 4) {
        gtk_window_set_icon(GTK_WINDOW(window->widget.get()), nullptr);
        return;
    }
    GBytes* bytes = g_bytes_new(icon->rgba.data(), icon->rgba.size());
    auto const pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8,
        static_cast<int>(icon->width), static_cast<int>(icon->height), static_cast<int>(icon->width * 4)));
    g_bytes_unref(bytes);
    gtk_window_set_icon(GTK_WINDOW(window->widget.get()), pixbuf.get());
}

// Monitors and the cursor.

std::optional<Monitor> GtkPlatform::current_monitor(WindowId id) const
{
    auto* window = find_window(id);
    GdkWindow* native = window ? gtk_widget_get_window(window->widget.get()) : nullptr;
    if (!native)
        return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_display_get_default(), native);
    if (!monitor)
        return std::nullopt;
    return describe_monitor(monitor);
}

std::optional<Monitor> GtkPlatform::primary_monitor() const
{
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // X servers without RandR (Xvfb) name no primary monitor: take the first.
    if (!monitor && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (!monitor)
        return std::nullopt;
    return describe_monitor(monitor);
}

std::vector<Monitor> GtkPlatform::available_monitors() const
{
    GdkDisplay* display = gdk_display_get_default();
    std::vector<Monitor> monitors;
    for (int index = 0; index < gdk_display_get_n_monitors(display); ++index)
        monitors.push_back(describe_monitor(gdk_display_get_monitor(display, index)));
    return monitors;
}

std::optional<Monitor> GtkPlatform::monitor_from_point(PhysicalPoint point) const
{
    for (auto& monitor : available_monitors()) {
        if (point.x >= monitor.position.x && point.y >= monitor.position.y
            && point.x < static_cast<double>(monitor.position.x) + monitor.size.width
            && point.y < static_cast<double>(monitor.position.y) + monitor.size.height)
            return monitor;
    }
    return std::nullopt;
}

Result<PhysicalPoint> GtkPlatform::cursor_position() const
{
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer)
        return fail(RuntimeError::failed_to_get_cursor_position());
    double x = 0;
    double y = 0;
    gdk_device_get_position_double(pointer, nullptr, &x, &y);
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, static_cast<int>(x), static_cast<int>(y));
    double const scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
    return PhysicalPoint { x * scale, y * scale };
}

void GtkPlatform::set_app_theme(std::optional<Theme> theme)
{
    m_app_theme = theme;
    apply_theme();
    report_theme_changes();
}

// Web views.

GtkPlatform::DataStore& GtkPlatform::data_store(const WebviewAttributes& attributes)
{
    // Web views with the same data directory share a store, and so do the web views without one:
    // theirs is the application's own. Incognito ones share a store that keeps nothing on disk.
    std::string const key = attributes.incognito ? std::string("\1incognito") : attributes.data_directory.value_or("");
    auto& store = m_data_stores[key];
    if (store)
        return *store;
    store = std::make_unique<DataStore>();
    std::optional<std::pair<std::string, std::string>> location;
    if (attributes.incognito)
        location = std::nullopt;
    else if (attributes.data_directory)
        location = std::pair(*attributes.data_directory, *attributes.data_directory);
    else
        location = application_data_store(m_application_id);
    WebKitWebsiteDataManager* manager = location
        ? webkit_website_data_manager_new("base-data-directory", location->first.c_str(), "base-cache-directory",
            location->second.c_str(), nullptr)
        : webkit_website_data_manager_new_ephemeral();
    store->context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager));
    g_object_unref(manager);
    if (location) {
        // WebKit keeps cookies in memory unless told where to write them: without this a sign-in
        // would not outlive the process.
        auto const cookies = location->first + "/cookies.sqlite";
        webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(store->context.get()),
            cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    // The web content process runs sandboxed; this must happen before its first web view.
    webkit_web_context_set_sandbox_enabled(store->context.get(), TRUE);
    m_downloads->watch_context(store->context.get());
#if CORVANE_AUTOMATION_SWITCH
    char const* automation = std::getenv(automation_variable);
    webkit_web_context_set_automation_allowed(store->context.get(), automation && std::string_view(automation) == "true");
#endif
    if (attributes.proxy_url) {
        WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(attributes.proxy_url->c_str(), nullptr);
        webkit_website_data_manager_set_network_proxy_settings(
            webkit_web_context_get_website_data_manager(store->context.get()), WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
        webkit_network_proxy_settings_free(proxy);
    }
    return *store;
}

Result<void> GtkPlatform::create_webview(WindowId window_id, WebviewId id, WebviewAttributes attributes)
{
    auto* window = find_window(window_id);
    if (!window)
        return fail(RuntimeError::window_not_found());
    GtkWidget* child = window->content;
    if (child && child != window->fixed)
        return fail(Error::runtime("the window is already filled by a web view"));

    DataStore& store = data_store(attributes);
    store.labels.insert(attributes.label);
    for (auto const& [scheme, handler] : attributes.uri_scheme_handlers) {
        if (!store.schemes.insert(scheme).second)
            continue;
        webkit_web_context_register_uri_scheme(store.context.get(), scheme.c_str(), Signals::uri_scheme_request, this, nullptr);
        if (scheme == "ipc") {
            // Pages served over https would otherwise be refused the requests as mixed content.
            WebKitSecurityManager* security = webkit_web_context_get_security_manager(store.context.get());
            webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
            webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
        }
    }

    auto record = std::make_unique<Webview>();
    record->owner = this;
    record->id = id;
    record->window = window_id;
    record->bounds = attributes.bounds;
    record->content_manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    WebKitUserContentManager* content = record->content_manager.get();
    auto const add_script = [content](const std::string& source, WebKitUserContentInjectedFrames frames) {
        WebKitUserScript* script = webkit_user_script_new(
            source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    };
    add_script(std::string(ipc_script), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
    for (auto const& script : attributes.initialization_scripts) {
        add_script(script.script,
            script.for_main_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
    }
    webkit_user_content_manager_register_script_message_handler(content, "ipc");
    g_signal_connect(content, "script-message-received::ipc", G_CALLBACK(Signals::script_message), record.get());

    record->widget = GObjectPtr<GtkWidget>::retain(GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
        store.context.get(), "user-content-manager", content, nullptr)));
    WebKitWebView* view = record->view();
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    if (attributes.user_agent)
        webkit_settings_set_user_agent(settings, attributes.user_agent->c_str());
    webkit_settings_set_enable_developer_extras(settings, attributes.devtools);
    webkit_settings_set_enable_javascript(settings, !attributes.javascript_disabled);
    if (attributes.background_color) {
        GdkRGBA const rgba = to_rgba(*attributes.background_color);
        webkit_web_view_set_background_color(view, &rgba);
    }

    GtkWidget* widget = record->widget.get();
    g_signal_connect(widget, "decide-policy", G_CALLBACK(Signals::decide_policy), record.get());
    g_signal_connect(widget, "create", G_CALLBACK(Signals::create_webview), record.get());
    g_signal_connect(widget, "button-press-event", G_CALLBACK(Signals::pressed), record.get());
    GtkMenus::watch_webview_keys(widget);
    g_signal_connect(widget, "key-press-event", G_CALLBACK(Signals::pressed), record.get());
    g_signal_connect(widget, "load-changed", G_CALLBACK(Signals::load_changed), record.get());
    g_signal_connect(widget, "load-failed", G_CALLBACK(Signals::load_failed), record.get());
    g_signal_connect(widget, "notify::uri", G_CALLBACK(Signals::uri_changed), record.get());
    g_signal_connect(widget, "web-process-terminated", G_CALLBACK(Signals::web_process_terminated), record.get());
    m_downloads->watch_webview(view, id);
    if (attributes.drag_drop_enabled) {
        g_signal_connect(widget, "drag-motion", G_CALLBACK(Signals::drag_motion), record.get());
        g_signal_connect(widget, "drag-data-received", G_CALLBACK(Signals::drag_data_received), record.get());
        g_signal_connect(widget, "drag-drop", G_CALLBACK(Signals::drag_drop), record.get());
        g_signal_connect(widget, "drag-leave", G_CALLBACK(Signals::drag_leave), record.get());
    }

    if (attributes.bounds) {
        if (!window->fixed) {
            window->fixed = gtk_fixed_new();
            window->content = window->fixed;
            gtk_box_pack_end(GTK_BOX(window->box), window->fixed, TRUE, TRUE, 0);
            gtk_widget_show(window->fixed);
        }
        auto const& bounds = *attributes.bounds;
        gtk_fixed_put(GTK_FIXED(window->fixed), widget, static_cast<gint>(std::lround(bounds.position.x)),
            static_cast<gint>(std::lround(bounds.position.y)));
        gtk_widget_set_size_request(widget, static_cast<gint>(std::lround(bounds.size.width)), static_cast<gint>(std::lround(bounds.size.height)));
    } else {
        window->content = widget;
        gtk_box_pack_end(GTK_BOX(window->box), widget, TRUE, TRUE, 0);
    }
    gtk_widget_show(widget);
    if (attributes.focus)
        gtk_widget_grab_focus(widget);
    std::string const url = attributes.url;
    record->attributes = std::move(attributes);
    m_webviews.insert_or_assign(id, std::move(record));
    if (!url.empty())
        webkit_web_view_load_uri(view, url.c_str());
    return {};
}

void GtkPlatform::close_webview(WebviewId id)
{
    auto* webview = find_webview(id);
    if (!webview)
        return;
    g_signal_handlers_disconnect_by_data(webview->widget.get(), webview);
    g_signal_handlers_disconnect_by_data(webview->content_manager.get(), webview);
    m_downloads->forget_webview(webview->view());
    if (auto* window = find_window(webview->window); window && window->content == webview->widget.get())
        window->content = nullptr;
    gtk_widget_destroy(webview->widget.get());
    m_webviews.erase(id);
}

void GtkPlatform::evaluate_script(WebviewId id, std::string script)
{
    if (auto* webview = find_webview(id))
        webkit_web_view_evaluate_javascript(webview->view(), script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
            nullptr, nullptr, nullptr);
}

Result<std::string> GtkPlatform::url(WebviewId id) const
{
    auto* webview = find_webview(id);
    if (!webview)
        return fail(no_webview());
    char const* uri = webkit_web_view_get_uri(webview->view());
    return std::string(uri ? uri : "");
}

void GtkPlatform::load_url(WebviewId id, const std::string& url)
{
    if (auto* webview = find_webview(id))
        webkit_web_view_load_uri(webview->view(), url.c_str());
}

void GtkPlatform::reload(WebviewId id)
{
    if (auto* webview = find_webview(id))
        webkit_web_view_reload(webview->view());
}

Result<LogicalRect> GtkPlatform::webview_bounds(WebviewId id) const
{
    auto* webview = find_webview(id);
    if (!webview)
        return fail(no_webview());
    GtkWidget* widget = webview->widget.get();
    GtkAllocation allocation {};
    gtk_widget_get_allocation(widget, &allocation);
    // Before its first allocation a widget reports 1 × 1 at -1, -1: use what it was asked for.
    if (!gtk_widget_get_realized(widget) || allocation.width <= 1) {
        if (webview->bounds)
            return *webview->bounds;
        auto const content = content_size(webview->window);
        if (!content)
            return fail(content.error());
        return LogicalRect { {}, *content };
    }
    // Allocations are in the window's coordinates; bounds are in the area under the menu bar.
    auto* window = find_window(webview->window);
    int const top = window ? menu_bar_height(*window) : 0;
    return LogicalRect { { static_cast<double>(allocation.x), static_cast<double>(allocation.y - top) },
        { static_cast<double>(allocation.width), static_cast<double>(allocation.height) } };
}

Result<void> GtkPlatform::set_webview_bounds(WebviewId id, LogicalRect bounds)
{
    auto* webview = find_webview(id);
    if (!webview)
        return fail(no_webview());
    auto* window = find_window(webview->window);
    GtkWidget* widget = webview->widget.get();
    webview->bounds = bounds;
    if (window && window->fixed && gtk_widget_get_parent(widget) == window->fixed) {
        gtk_fixed_move(GTK_FIXED(window->fixed), widget, static_cast<gint>(std::lround(bounds.position.x)),
            static_cast<gint>(std::lround(bounds.position.y)));
    }
    gtk_widget_set_size_request(widget, static_cast<gint>(std::lround(bounds.size.width)), static_cast<gint>(std::lround(bounds.size.height)));
    return {};
}

void GtkPlatform::set_webview_visible(WebviewId id, bool visible)
{
    if (auto* webview = find_webview(id))
        visible ? gtk_widget_show(webview->widget.get()) : gtk_widget_hide(webview->widget.get());
}

void GtkPlatform::focus_webview(WebviewId id)
{
    if (auto* webview = find_webview(id))
        gtk_widget_grab_focus(webview->widget.get());
}

void GtkPlatform::set_webview_zoom(WebviewId id, double factor)
{
    if (auto* webview = find_webview(id))
        webkit_web_view_set_zoom_level(webview->view(), factor);
}

void GtkPlatform::set_webview_background_color(WebviewId id, std::optional<Color> color)
{
    if (auto* webview = find_webview(id)) {
        GdkRGBA const rgba = to_rgba(color.value_or(Color { 255, 255, 255, 255 }));
        webkit_web_view_set_background_color(webview->view(), &rgba);
    }
}

// Menus (runtime/gtk/gtk_menu.cpp builds them).

void GtkPlatform::set_menu_handler(MenuHandler handler) { m_menus->set_handler(std::move(handler)); }

void GtkPlatform::set_window_menu(WindowId id, std::optional<MenuSnapshot> menu)
{
    auto* window = find_window(id);
    if (!window)
        return;
    int const before = menu_bar_height(*window);
    m_menus->set_window_menu(id, GTK_WINDOW(window->widget.get()), GTK_BOX(window->box), std::move(menu));
    int const after = menu_bar_height(*window);
    if (after == before)
        return;
    // The bar is chrome: the window grows or shrinks by it, so its inside keeps its size.
    apply_size_constraints(*window);
    GtkWindow* native = GTK_WINDOW(window->widget.get());
    if (gtk_window_is_maximized(native) || flag(id, WindowFlag::Fullscreen).value_or(false))
        return;
    int width = 0;
    int height = 0;
    gtk_window_get_size(native, &width, &height);
    gtk_window_resize(native, width, std::max(1, height + after - before));
}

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

std::vector<std::string> GtkPlatform::menu_bar_titles(WindowId id) const { return m_menus->menu_bar_titles(id); }

bool GtkPlatform::activate_menu_bar_item(WindowId id, const std::vector<std::string>& path) const
{
    return m_menus->activate_menu_bar_item(id, path);
}

void GtkPlatform::set_save_location_chooser(SaveLocationChooser chooser) { m_downloads->set_chooser(std::move(chooser)); }

bool GtkPlatform::click_webview(WebviewId id, LogicalPosition at)
{
    auto* webview = find_webview(id);
    GdkWindow* target = webview ? gtk_widget_get_window(webview->widget.get()) : nullptr;
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!target || !pointer || !gtk_widget_get_mapped(webview->widget.get()))
        return false;
    // Event points are in the coordinates of the event's GdkWindow: the web view's own, or its
    // parent's when it has none.
    int x = static_cast<int>(std::lround(at.x));
    int y = static_cast<int>(std::lround(at.y));
    if (!gtk_widget_get_has_window(webview->widget.get())) {
        GtkAllocation allocation {};
        gtk_widget_get_allocation(webview->widget.get(), &allocation);
        x += allocation.x;
        y += allocation.y;
    }
    // The pointer moves there first, as a real click's would.
    GdkEvent* motion = gdk_event_new(GDK_MOTION_NOTIFY);
    motion->motion.window = GDK_WINDOW(g_object_ref(target));
    motion->motion.send_event = FALSE;
    motion->motion.time = GDK_CURRENT_TIME;
    motion->motion.x = x;
    motion->motion.y = y;
    gdk_event_set_device(motion, pointer);
    gtk_main_do_event(motion);
    gdk_event_free(motion);
    for (GdkEventType const type : { GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE }) {
        GdkEvent* event = gdk_event_new(type);
        event->button.window = GDK_WINDOW(g_object_ref(target));
        event->button.send_event = FALSE;
        event->button.time = GDK_CURRENT_TIME;
        event->button.x = x;
        event->button.y = y;
        event->button.button = GDK_BUTTON_PRIMARY;
        event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
        gdk_event_set_device(event, pointer);
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
    return true;
}

bool GtkPlatform::press_key(WindowId id, const std::string& key, bool control, bool shift)
{
    auto* window = find_window(id);
    GdkWindow* target = window ? gtk_widget_get_window(window->widget.get()) : nullptr;
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* keyboard = seat ? gdk_seat_get_keyboard(seat) : nullptr;
    guint const keyval = gdk_keyval_from_name(key.c_str());
    if (!target || !keyboard || keyval == GDK_KEY_VoidSymbol || !gtk_widget_get_mapped(window->widget.get()))
        return false;
    // The key code and group the keyboard map gives the key, as the window system would send.
    guint16 keycode = 0;
    guint8 group = 0;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count) && count > 0) {
        keycode = static_cast<guint16>(keys[0].keycode);
        group = static_cast<guint8>(keys[0].group);
    }
    g_free(keys);
    guint const state = (control ? GDK_CONTROL_MASK : 0) | (shift ? GDK_SHIFT_MASK : 0);
    auto const time = static_cast<guint32>(g_get_monotonic_time() / 1000);
    for (GdkEventType const type : { GDK_KEY_PRESS, GDK_KEY_RELEASE }) {
        GdkEvent* event = gdk_event_new(type);
        event->key.window = GDK_WINDOW(g_object_ref(target));
        event->key.send_event = FALSE;
        event->key.time = time;
        event->key.state = state;
        event->key.keyval = keyval;
        event->key.hardware_keycode = keycode;
        event->key.group = group;
        gdk_event_set_device(event, keyboard);
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
    return true;
}

namespace {

    // A widget's top-left corner in the screen's coordinates as its GDK backend sees them (on
    // Wayland: relative to the toplevel it belongs to, or to its parent for a popup).
    std::optional<GdkPoint> origin_of(GtkWidget* widget)
    {
        GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
        GdkWindow* native = toplevel ? gtk_widget_get_window(toplevel) : nullptr;
        GdkPoint point {};
        if (!native || !gtk_widget_translate_coordinates(widget, toplevel, 0, 0, &point.x, &point.y))
            return std::nullopt;
        int x = 0;
        int y = 0;
        gdk_window_get_origin(native, &x, &y);
        return GdkPoint { point.x + x, point.y + y };
    }

}

bool GtkPlatform::warp_pointer(WindowId id, LogicalPosition at)
{
    auto* window = find_window(id);
    GtkWidget* content = window ? window->content : nullptr;
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    auto const origin = content ? origin_of(content) : std::nullopt;
    // Elsewhere than on X11 the call is accepted and does nothing.
    if (!origin || !pointer || !GDK_IS_X11_DISPLAY(display))
        return false;
    gdk_device_warp(pointer, gtk_widget_get_screen(content), origin->x + static_cast<int>(std::lround(at.x)),
        origin->y + static_cast<int>(std::lround(at.y)));
    gdk_display_sync(display);
    // The server may still refuse (Xwayland moves the pointer only over its own surfaces).
    GdkWindow* under = gdk_device_get_window_at_position(pointer, nullptr, nullptr);
    return under && gdk_window_get_toplevel(under) == gtk_widget_get_window(window->widget.get());
}

std::optional<LogicalPosition> GtkPlatform::pointer_in_content(WindowId id) const
{
    auto* window = find_window(id);
    GtkWidget* content = window ? window->content : nullptr;
    GdkWindow* native = window ? gtk_widget_get_window(window->widget.get()) : nullptr;
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!content || !native || !pointer)
        return std::nullopt;
    GdkWindow* under = gdk_device_get_window_at_position(pointer, nullptr, nullptr);
    if (!under || gdk_window_get_toplevel(under) != native)
        return std::nullopt;
    int x = 0;
    int y = 0;
    gdk_window_get_device_position(native, pointer, &x, &y, nullptr);
    int content_x = 0;
    int content_y = 0;
    if (!gtk_widget_translate_coordinates(window->widget.get(), content, x, y, &content_x, &content_y))
        return std::nullopt;
    return LogicalPosition { static_cast<double>(content_x), static_cast<double>(content_y) };
}

std::optional<LogicalRect> GtkPlatform::context_menu_place(WindowId id) const
{
    auto* window = find_window(id);
    GtkWidget* menu = m_menus->shown_popup();
    if (!window || !window->content || !menu)
        return std::nullopt;
    auto const content = origin_of(window->content);
    auto const shown = origin_of(menu);
    if (!content || !shown)
        return std::nullopt;
    return LogicalRect { { static_cast<double>(shown->x - content->x), static_cast<double>(shown->y - content->y) },
        { static_cast<double>(gtk_widget_get_allocated_width(menu)),
            static_cast<double>(gtk_widget_get_allocated_height(menu)) } };
}

bool GtkPlatform::automation_allowed(WebviewId id) const
{
    auto const* webview = find_webview(id);
    return webview && webkit_web_context_is_automation_allowed(webkit_web_view_get_context(webview->view()));
}

bool GtkPlatform::follow_about_link(const std::string& link) const
{
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* dialog = nullptr;
    for (GList* item = windows; item; item = item->next) {
        if (GTK_IS_ABOUT_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
            dialog = GTK_WIDGET(item->data);
    }
    g_list_free(windows);
    if (!dialog)
        return false;
    gboolean handled = FALSE;
    g_signal_emit_by_name(dialog, "activate-link", link.c_str(), &handled);
    return true;
}

}
