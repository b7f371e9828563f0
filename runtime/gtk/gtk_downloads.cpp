// Downloads on WebKitGTK: which ones may start, where they go, and how they end.
#include "runtime/gtk/gtk_downloads.hpp"

#include "base/log.hpp"
#include "runtime/gtk/g_handle.hpp"
#include "runtime/gtk/gobject_ptr.hpp"
#include "support/url/url.hpp"

#include <memory>
#include <utility>
#include <string_view>

#include <libsoup/soup.h>

namespace corvane::runtime::gtk {

namespace {

    // Key of the DownloadState attached to each accepted WebKitDownload.
    constexpr char const* state_key = "corvane-download";

    // One accepted download, kept on the WebKitDownload.
    // A download can outlive the backend: `owner` is cleared when GtkDownloads goes.
    struct DownloadState {
        // Shared with GtkDownloads, whose destructor sets the pointer to null; every handler
        // checks it before reaching the backend.
        std::shared_ptr<GtkDownloads*> owner;
        WebviewId webview;
        // Where the user chose to save it.
        std::string path;
        // Set by the first of failed or finished, so each download reports DownloadEnded at most
        // once.
        bool ended { false };
    };

    // The origin a download's address belongs to: a blob: address has the origin of the
    // address inside it. "null" for opaque origins, which match nothing.
    std::string origin_of(std::string_view address)
    {
        auto parsed = url::Url::parse(address);
        // An address that does not parse counts as "null", which may_start refuses.
        if (!parsed)
            return "null";
        return parsed->origin();
    }

    bool is_attachment(WebKitURIResponse* response)
    {
        SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
        if (!headers)
            return false;
        GCharHandle disposition;
        if (!soup_message_headers_get_content_disposition(headers, disposition.out(), nullptr))
            return false;
        // Only a Content-Disposition whose type is "attachment" in any case counts; missing
        // headers or no disposition give false.
        return g_ascii_strcasecmp(disposition.get(), "attachment") == 0;
    }

    // A file name the page cannot turn into a path: its last component, never "." or "..".
    std::string plain_name(const char* suggested)
    {
        // Example: "../x/report.pdf" gives "report.pdf". Null, "", ".", ".." and a bare separator
        // give "download".
        std::string const name = suggested ? take_string(g_path_get_basename(suggested)) : std::string();
        if (name.empty() || name == "." || name == ".." || name == G_DIR_SEPARATOR_S)
            return "download";
        return name;
    }

}

struct GtkDownloads::Signals {
    static gboolean input(GtkWidget* widget, GdkEvent*, gpointer data)
    {
        auto* downloads = static_cast<GtkDownloads*>(data);
        auto const view = downloads->m_views.find(WEBKIT_WEB_VIEW(widget));
        if (view != downloads->m_views.end())
            view->second.input.pressed();
        // FALSE lets the press go on to the web view; only the record of a press is kept.
        return FALSE;
    }

    // A subframe's response that WebKit would turn into a download is dropped here, before any
    // download exists. Everything else goes on to the other handlers.
    static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
    {
        if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
            return FALSE;
        auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        // Top-level downloads pass here and are judged in may_start.
        if (webkit_response_policy_decision_is_main_frame_main_resource(response_decision))
            return FALSE;
        // A subframe response WebKit can display, without an attachment disposition, is a page
        // load, not a download, and passes.
        if (webkit_response_policy_decision_is_mime_type_supported(response_decision)
            && !is_attachment(webkit_response_policy_decision_get_response(response_decision)))
            return FALSE;
        log::debug("refused a download from a subframe");
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    static void download_started(WebKitWebContext*, WebKitDownload* download, gpointer data)
    {
        auto* downloads = static_cast<GtkDownloads*>(data);
        // A refused download is cancelled at once, before any state is attached.
        if (!downloads->may_start(download)) {
            webkit_download_cancel(download);
            return;
        }
        auto* view = webkit_download_get_web_view(download);
        // may_start already found the view in m_views, so at() cannot throw here. The download
        // owns the state through set_data_full, which deletes it once the download is finalized,
        // so the handlers' pointer lives as long as the download.
        auto* state = new DownloadState { downloads->m_self, downloads->m_views.at(view).id, {} };
        g_object_set_data_full(G_OBJECT(download), state_key, state, [](gpointer p) { delete static_cast<DownloadState*>(p); });
        g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), state);
        g_signal_connect(download, "failed", G_CALLBACK(failed), state);
        g_signal_connect(download, "finished", G_CALLBACK(finished), state);
    }

    // Answered later, once the user has chosen: WebKit holds the download until then.
    static gboolean decide_destination(WebKitDownload* download, gchar* suggested, gpointer data)
    {
        auto* state = static_cast<DownloadState*>(data);
        // The address may have redirected elsewhere since the download started.
        WebKitURIResponse* response = webkit_download_get_response(download);
        char const* page = webkit_download_get_web_view(download) ? webkit_web_view_get_uri(webkit_download_get_web_view(download)) : nullptr;
        // The response address (after any redirect) must share the origin of the page now shown in
        // the view. Without a response or a page, it is cancelled. TRUE tells WebKit the
        // destination is being handled.
        if (!response || !page || origin_of(webkit_uri_response_get_uri(response)) != origin_of(page)) {
            log::debug("refused a download that was redirected to another origin");
            webkit_download_cancel(download);
            return TRUE;
        }
        SaveLocationRequest request { state->webview, plain_name(suggested) };
        GtkWindow* parent = nullptr;
        if (auto* view = webkit_download_get_web_view(download)) {
            GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
            parent = GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
        }
        // Keeps the download alive until `answer` runs, which can be long after this returns.
        auto held = GObjectPtr<WebKitDownload>::retain(download);
        auto const answer = [held](std::optional<std::string> path) {
            if (!path) {
                webkit_download_cancel(held.get());
                return;
            }
            // The chosen path is kept so that failed and finished can report it.
            if (auto* chosen = static_cast<DownloadState*>(g_object_get_data(G_OBJECT(held.get()), state_key)))
                chosen->path = *path;
            // The chooser asked before replacing a file; without this WebKit would fail instead.
            webkit_download_set_allow_overwrite(held.get(), TRUE);
            webkit_download_set_destination(held.get(), path->c_str());
        };
        // The backend is gone, and there is no one to ask.
        if (!*state->owner) {
            webkit_download_cancel(download);
            return TRUE;
        }
        // An injected chooser, when set, answers in place of the file dialog.
        auto const& chooser = (*state->owner)->m_chooser;
        if (chooser)
            chooser(request, answer);
        else
            choose_save_location(request, parent, answer);
        return TRUE;
    }

    static void failed(WebKitDownload*, GError* error, gpointer data)
    {
        auto* state = static_cast<DownloadState*>(data);
        // std::exchange makes the first end the only one reported; with the backend gone, nothing
        // is reported.
        if (std::exchange(state->ended, true) || !*state->owner)
            return;
        // Cancelled by the user (the chooser) or by us: nothing to tell.
        if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
            return;
        (*state->owner)->m_report(platform_event::DownloadEnded {
            // `path` is empty when the download failed before a destination was chosen.
            state->webview, state->path, std::string(error ? error->message : "unknown error") });
    }

    static void finished(WebKitDownload*, gpointer data)
    {
        auto* state = static_cast<DownloadState*>(data);
        if (std::exchange(state->ended, true) || !*state->owner)
            return;
        (*state->owner)->m_report(platform_event::DownloadEnded { state->webview, state->path, std::nullopt });
    }
};

GtkDownloads::GtkDownloads(std::function<void(PlatformEvent)> report, std::function<std::string(WebKitWebView*)> shown_page)
    : m_report(std::move(report))
    , m_shown_page(std::move(shown_page))
{
}

GtkDownloads::~GtkDownloads()
{
    *m_self = nullptr;
    // Downloads still running keep their state and find a null owner, so they report nothing.
    for (auto const& [context, watched] : m_contexts)
        g_signal_handlers_disconnect_by_data(context, this);
    for (auto const& [view, record] : m_views)
        g_signal_handlers_disconnect_by_data(view, this);
}

void GtkDownloads::watch_context(WebKitWebContext* context)
{
    // emplace gives false for a context already watched, so each context is connected once.
    if (m_contexts.emplace(context, true).second)
        g_signal_connect(context, "download-started", G_CALLBACK(Signals::download_started), this);
}

void GtkDownloads::watch_webview(WebKitWebView* view, WebviewId id)
{
    m_views.insert_or_assign(view, View { id, {} });
    g_signal_connect(view, "button-press-event", G_CALLBACK(Signals::input), this);
    g_signal_connect(view, "key-press-event", G_CALLBACK(Signals::input), this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(Signals::decide_policy), this);
}

void GtkDownloads::forget_webview(WebKitWebView* view)
{
    // Handlers are removed only from a view that was watched.
    if (m_views.erase(view))
        g_signal_handlers_disconnect_by_data(view, this);
}

bool GtkDownloads::may_start(WebKitDownload* download)
{
    auto* view = webkit_download_get_web_view(download);
    auto const record = m_views.find(view);
    if (record == m_views.end()) {
        log::debug("refused a download without a web view of ours");
        return false;
    }
    // Every attempt spends the press, allowed or not.
    std::string const address = webkit_uri_request_get_uri(webkit_download_get_request(download));
    // Checked before the origin, so a download refused for its origin has still used up the press.
    if (!record->second.input.spend()) {
        log::debug("refused a download the user did not ask for: " + address);
        return false;
    }
    std::string const page = m_shown_page(view);
    std::string const origin = origin_of(address);
    // "null" is refused even when the page's origin is also "null", so opaque origins never match.
    if (origin == "null" || origin != origin_of(page)) {
        log::debug("refused a download from another origin than the page's: " + address);
        return false;
    }
    return true;
}

// A modal native save dialog that asks before replacing a file, opens in the user's download
// folder when there is one, and fills in the suggested name.
void choose_save_location(const SaveLocationRequest& request, GtkWindow* parent, SaveLocationAnswer answer)
{
    GtkFileChooserNative* chooser
        = gtk_file_chooser_native_new("Save File", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
    auto* files = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
    if (char const* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD))
        gtk_file_chooser_set_current_folder(files, folder);
    gtk_file_chooser_set_current_name(files, request.suggested_name.c_str());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    // The chooser owns itself until it answers: the response handler drops the last reference.
    g_signal_connect_data(chooser, "response",
        G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
            // The chooser's reference on itself, released once it has answered.
            auto const self = GObjectPtr<GtkNativeDialog>::adopt(dialog);
            // Owned by the connection. The destroy notify deletes it when the handler goes with
            // the dialog.
            auto* pending = static_cast<SaveLocationAnswer*>(data);
            std::optional<std::string> path;
            // Any response but accept, or accept with no file name, answers with none, which
            // cancels the download.
            if (response == GTK_RESPONSE_ACCEPT) {
                if (GCharHandle const chosen { gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)) })
                    path = chosen.get();
            }
            (*pending)(std::move(path));
        }),
        new SaveLocationAnswer(std::move(answer)),
        [](gpointer data, GClosure*) { delete static_cast<SaveLocationAnswer*>(data); }, G_CONNECT_DEFAULT);
    // Returns at once; the answer comes through the response handler.
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}
