// GtkPlatform's web views: creation with their settings and document-start scripts, where a page
// may go (the navigation handler decides, links leave through the URI launcher), the address of
// the committed document, loads and queries, and the page of ours that stands in while the
// application's own cannot be reached.
#include "runtime/gtk/gtk_platform.hpp"

#include "runtime/gtk/g_handle.hpp"
#include "runtime/gtk/gtk_downloads.hpp"
#include "runtime/gtk/gtk_menu.hpp"
#include "runtime/gtk/gtk_platform_internal.hpp"
#include "support/url/url.hpp"

#include <cmath>
#include <utility>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace corvane::runtime::gtk {

namespace {

    // Whether two absolute URLs share scheme, host and port; false when either does not parse or
    // has no host.
    bool same_origin(const char* a, const std::string& b)
    {
        auto const first = url::Url::parse(a);
        auto const second = url::Url::parse(b);
        return first && second && first->has_host() && first->scheme() == second->scheme()
            && first->host() == second->host();
    }

}

// Signal handlers of a web view: static functions with its record (or the platform) as data.
struct GtkPlatform::WebviewSignals {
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
                G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), WebviewSignals::retry_timer, webview, nullptr);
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
        // What waited for the gone page goes with it; the next script leaves at once.
        webview->scripts.in_flight = 0;
        webview->scripts.waiting.clear();
        webview->owner->queue_event(platform_event::WebContentProcessTerminated { webview->id });
    }
};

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
    g_signal_connect(m_network_monitor, "network-changed", G_CALLBACK(WebviewSignals::network_changed), this);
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
    register_uri_schemes(*this, store, attributes);

    auto record = std::make_unique<Webview>();
    record->owner = this;
    record->id = id;
    record->window = window_id;
    record->bounds = attributes.bounds;
    record->content_manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    WebKitUserContentManager* content = record->content_manager.get();
    install_ipc_bridge(*record);
    for (auto const& script : attributes.initialization_scripts) {
        auto const frames
            = script.for_main_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES;
        GHandle<WebKitUserScript, webkit_user_script_unref> const user_script(webkit_user_script_new(
            script.script.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
        webkit_user_content_manager_add_script(content, user_script.get());
    }

    record->widget = GObjectPtr<GtkWidget>::retain(GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
        store.context.get(), "user-content-manager", content, nullptr)));
    WebKitWebView* view = record->view();
    g_object_set_data(G_OBJECT(view), ScriptQueue::key, &record->scripts);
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
    g_signal_connect(widget, "decide-policy", G_CALLBACK(WebviewSignals::decide_policy), record.get());
    g_signal_connect(widget, "create", G_CALLBACK(WebviewSignals::create_webview), record.get());
    g_signal_connect(widget, "button-press-event", G_CALLBACK(WebviewSignals::pressed), record.get());
    GtkMenus::watch_webview_keys(widget);
    g_signal_connect(widget, "key-press-event", G_CALLBACK(WebviewSignals::pressed), record.get());
    g_signal_connect(widget, "load-changed", G_CALLBACK(WebviewSignals::load_changed), record.get());
    g_signal_connect(widget, "load-failed", G_CALLBACK(WebviewSignals::load_failed), record.get());
    g_signal_connect(widget, "notify::uri", G_CALLBACK(WebviewSignals::uri_changed), record.get());
    g_signal_connect(widget, "web-process-terminated", G_CALLBACK(WebviewSignals::web_process_terminated), record.get());
    m_downloads->watch_webview(view, id);
    if (attributes.drag_drop_enabled)
        connect_drag(*record);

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

namespace {

    void send_script(WebKitWebView* view, ScriptQueue& queue, const std::string& script);

    void script_evaluated(GObject* source, GAsyncResult* result, gpointer)
    {
        // What the script answered, or how it failed, is of no interest: only that it is done.
        auto* view = WEBKIT_WEB_VIEW(source);
        GErrorHandle error;
        auto const value = GObjectPtr<JSCValue>::adopt(webkit_web_view_evaluate_javascript_finish(view, result, error.out()));
        auto* queue = static_cast<ScriptQueue*>(g_object_get_data(source, ScriptQueue::key));
        if (!queue)
            return;
        if (queue->in_flight > 0)
            --queue->in_flight;
        if (!queue->waiting.empty()) {
            std::string const batch = std::move(queue->waiting.front());
            queue->waiting.pop_front();
            send_script(view, *queue, batch);
        }
    }

    void send_script(WebKitWebView* view, ScriptQueue& queue, const std::string& script)
    {
        ++queue.in_flight;
        webkit_web_view_evaluate_javascript(
            view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, script_evaluated, nullptr);
    }

}

void GtkPlatform::evaluate_script(WebviewId id, std::string script)
{
    auto* webview = find_webview(id);
    if (!webview)
        return;
    auto& queue = webview->scripts;
    if (queue.in_flight < ScriptQueue::most_in_flight) {
        send_script(webview->view(), queue, script);
        return;
    }
    if (queue.waiting.empty() || queue.waiting.back().size() >= ScriptQueue::batch_bytes)
        queue.waiting.emplace_back();
    auto& batch = queue.waiting.back();
    batch += "try {\n";
    batch += script;
    batch += "\n} catch (_) {}\n";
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

}
