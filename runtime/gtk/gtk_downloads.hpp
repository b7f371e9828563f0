// GtkDownloads: what becomes of a download a page starts. WebKit on its own saves every
// attachment and `<a download>` into the Downloads folder without asking, from any frame; here a
// download goes ahead only when
//   - it does not come from a subframe's response (an attachment in an ad frame is dropped),
//   - its address has the origin of the page the web view shows (a blob: address counts by the
//     origin inside it; data: and other opaque origins never match), and
//   - the user pressed a button or a key in that web view just before: a genuine input event,
//     as GTK delivers it. WebKit's own user-gesture flag is not enough, because every script the
//     runtime evaluates in the page (answers on the message road, event deliveries) runs as a
//     user gesture. Each input event lets at most one download through.
// Then the user is asked where to save it (the save-location chooser: a native file chooser,
// pre-filled with the suggested name, which confirms before replacing a file), and its end is
// reported as platform_event::DownloadEnded. Only gtk_platform.cpp uses this header. Main thread
// only.
#pragma once

#include "runtime/gtk/genuine_input.hpp"
#include "runtime/gtk/gtk_platform.hpp"
#include "runtime/platform_event.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <webkit2/webkit2.h>

namespace corvane::runtime::gtk {

class GtkDownloads {
public:
    // `report` queues an event for the runtime (GtkPlatform::queue_event); `shown_page` answers
    // the address of the document a web view's main frame has committed (not one a pending load
    // is heading for, which WebKit's own address already reports).
    GtkDownloads(std::function<void(PlatformEvent)> report, std::function<std::string(WebKitWebView*)> shown_page);
    ~GtkDownloads();

    GtkDownloads(const GtkDownloads&) = delete;
    GtkDownloads& operator=(const GtkDownloads&) = delete;

    void watch_context(WebKitWebContext* context);
    void watch_webview(WebKitWebView* view, WebviewId id);
    void forget_webview(WebKitWebView* view);

    // For tests: answers in place of the native file chooser.
    void set_chooser(SaveLocationChooser chooser) { m_chooser = std::move(chooser); }

    struct Signals;

private:
    struct View {
        WebviewId id;
        // The last genuine button or key press not yet spent on a download.
        GenuineInput input {};
    };

    bool may_start(WebKitDownload* download);

    std::function<void(PlatformEvent)> m_report;
    std::function<std::string(WebKitWebView*)> m_shown_page;
    SaveLocationChooser m_chooser;
    std::map<WebKitWebView*, View> m_views;
    std::map<WebKitWebContext*, bool> m_contexts;
    // Downloads in flight reach this object through here; cleared by the destructor.
    std::shared_ptr<GtkDownloads*> m_self { std::make_shared<GtkDownloads*>(this) };
};

// The native chooser: GtkFileChooserNative in save mode, starting in the Downloads folder.
void choose_save_location(const SaveLocationRequest& request, GtkWindow* parent, SaveLocationAnswer answer);

}
