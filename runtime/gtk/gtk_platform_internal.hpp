// The records behind GtkPlatform's ids and what the backend's parts share: a window, a web view
// with its page's state (the drag in progress, the page standing in for an unreachable one), a
// browsing data store, a queued task; and the hooks one part offers another. Only the backend's
// own sources include this header. Main thread only.
#pragma once

#include "runtime/gtk/genuine_input.hpp"
#include "runtime/gtk/gobject_ptr.hpp"
#include "runtime/gtk/gtk_platform.hpp"
#include "runtime/runtime_error.hpp"
#include "runtime/unreachable_page.hpp"

#include <cstddef>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace corvane::runtime::gtk {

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

struct GtkPlatform::DataStore {
    GObjectPtr<WebKitWebContext> context;
    std::set<std::string> schemes;
    std::set<std::string> labels;
};

// The scripts evaluated in one web view go at most two evaluations at a time: while two are on
// their way, the next ones wait, and leave together as one script when one has run. A burst
// (events, channel messages) then costs the web process one message and one compilation rather
// than one each, and the page's own timers and input get turns between batches; a lone script
// still leaves at once, and so does the answer to a call the page made from the previous one's
// callback (before that one's completion is back). A batch holds about `batch_bytes` of
// scripts at most, so that no one evaluation keeps the page from its timers and painting for
// long. Each waiting script runs in a try block of its own, so one that throws does not stop the
// others. The web view carries its queue as object data (`key`), which is how an evaluation's
// end finds it, or finds it gone.
struct ScriptQueue {
    static constexpr char key[] = "corvane-script-queue";
    static constexpr unsigned most_in_flight = 2;
    static constexpr std::size_t batch_bytes = 64 * 1024;
    unsigned in_flight { 0 };
    std::deque<std::string> waiting;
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
    ScriptQueue scripts;

    ~Webview()
    {
        cancel_retry();
        // Evaluations still on their way end after the record: they must not find its queue.
        if (widget)
            g_object_set_data(G_OBJECT(widget.get()), ScriptQueue::key, nullptr);
    }
    void cancel_retry()
    {
        if (unreachable.timer)
            g_source_remove(std::exchange(unreachable.timer, 0u));
    }
    WebKitWebView* view() const { return WEBKIT_WEB_VIEW(widget.get()); }
};

inline GdkRGBA to_rgba(Color color)
{
    return { color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0 };
}

inline Error no_window() { return RuntimeError::window_not_found(); }
// A web view that is gone answers like a dropped message.
inline Error no_webview() { return RuntimeError::failed_to_receive_message(); }

// The page bridge (gtk_scheme_bridge.cpp). Registers the web view's URI schemes with its data
// store, each once per store.
void register_uri_schemes(GtkPlatform&, GtkPlatform::DataStore&, const WebviewAttributes&);
// Gives the page window.ipc.postMessage, the first of its document-start scripts, and reports what
// it posts to the web view's ipc handler.
void install_ipc_bridge(GtkPlatform::Webview&);

// Files dragged onto the web view (gtk_drag.cpp).
void connect_drag(GtkPlatform::Webview&);

}
