// The yardstick of the round-trip measurement: a bare WebKitGTK web view with a custom scheme
// `bare` answering each POST at once, and a script-message handler `bare` answering with
// webkit_web_view_evaluate_javascript; nothing of QDX Desktop on the road. The page
// (pages/bare.html) runs the same phases as the bridge pages, and the arrivals are timed here.
#include "bench/roundtrip/measured.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace qdx::bench {

namespace {

    // State that the scheme handler, the message handler and the deadline share through their
    // user-data pointer. It lives on run_bare's stack for the whole gtk_main run. A non-empty
    // failure makes the run return 1, and ended is set only by the page's "end" mark.
    struct Bare {
        Timeline timeline;
        WebKitWebView* view { nullptr };
        std::string big_script_tail;
        std::map<std::string, double> page_figures;
        std::string failure;
        bool ended { false };
    };

    // Fire and forget: no cancellable and no callback, so the script's result is never awaited.
    // The length is passed explicitly, so the script need not end in a NUL.
    void evaluate(WebKitWebView* view, const std::string& script)
    {
        webkit_web_view_evaluate_javascript(
            view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr, nullptr);
    }

    GBytes* small_answer()
    {
        // sizeof text - 1 drops the terminating NUL, so the body is exactly the JSON string
        // literal. Static storage lets g_bytes_new_static point at it.
        static constexpr char text[] = "\"QDX Desktop\"";
        return g_bytes_new_static(text, sizeof text - 1);
    }

    GBytes* big_answer()
    {
        // Built on the first big request and kept for the program's life, so the static GBytes can
        // reference it without a copy.
        static std::string const bytes(big_size, 'x');
        return g_bytes_new_static(bytes.data(), bytes.size());
    }

    // A POST from the page: read the body as any handler must, answer at once.
    void scheme_request(WebKitURISchemeRequest* request, gpointer data)
    {
        auto* bare = static_cast<Bare*>(data);
        // The path picks both the timeline key and the answer: a request to /big arrives as
        // "scheme/big", which run_bare reads back as the big-transfer phase.
        std::string const path = webkit_uri_scheme_request_get_path(request);
        bare->timeline.arrived("scheme" + path);
        // The body is drained in 4096-byte reads until end or error, so the cost of reading it is
        // counted as it would be in a real handler.
        if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
            char buffer[4096];
            while (g_input_stream_read(body, buffer, sizeof buffer, nullptr, nullptr) > 0) { }
            g_object_unref(body);
        }
        bool const big = path == "/big";
        GBytes* bytes = big ? big_answer() : small_answer();
        gsize const size = g_bytes_get_size(bytes);
        // Each object is released as soon as the next one holds it: the stream keeps the bytes,
        // and the response keeps the stream.
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        g_bytes_unref(bytes);
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
        g_object_unref(stream);
        webkit_uri_scheme_response_set_status(response, 200, nullptr);
        webkit_uri_scheme_response_set_content_type(response, big ? "application/octet-stream" : "application/json");
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        // Only /dressed carries the extra response headers, so the dressed phase measures what
        // those headers add over the plain call. The expose header lets page script read
        // Corvane-Response.
        if (path == "/dressed") {
            soup_message_headers_append(headers, "Content-Type", "application/json");
            soup_message_headers_append(headers, "Corvane-Response", "ok");
            soup_message_headers_append(headers, "access-control-expose-headers", "Corvane-Response");
        }
        // Sent on every answer, because the page is loaded from the Pages server rather than from
        // bare.
        soup_message_headers_append(headers, "access-control-allow-origin", "*");
        webkit_uri_scheme_response_set_http_headers(response, headers);
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
    }

    // "<kind>:<id>[:<rest>]", see pages/bare.html.
    void script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data)
    {
        auto* bare = static_cast<Bare*>(data);
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        gchar* raw = jsc_value_to_string(value);
        std::string const text = raw ? raw : "";
        g_free(raw);
        if (std::getenv("QDX_ROUNDTRIP_TRACE") && !text.starts_with("c:"))
            std::fprintf(stderr, "bare message %.80s\n", text.c_str());
        // Splits on the first two colons: "m:3:end" gives kind "m", id "3", rest "end". "c:7"
        // gives kind "c", id "7", rest "". A text with no colon is all kind, with id and rest
        // empty.
        auto const first = text.find(':');
        auto const second = text.find(':', first == std::string::npos ? text.size() : first + 1);
        std::string const kind = text.substr(0, first);
        std::string const id
            = first == std::string::npos ? "" : text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
        std::string const rest = second == std::string::npos ? "" : text.substr(second + 1);
        // A push run is a phase of its own: its mark, not its arrival, is what the timeline keeps.
        if (kind != "p")
            bare->timeline.arrived("message:" + kind);

        if (kind == "c") {
            // The id goes into the script unquoted, as the page's numeric call id.
            evaluate(bare->view, "window.__bare.answer(" + id + ", 'QDX Desktop')");
        } else if (kind == "b") {
            // The precomputed tail closes the call with big_size characters of 'x', so each answer
            // only concatenates.
            evaluate(bare->view, "window.__bare.answer(" + id + bare->big_script_tail);
        } else if (kind == "m") {
            // The mark is named by rest. On "end" the loop quits without answering, and the
            // timeline then holds every phase.
            bare->timeline.mark(rest);
            if (rest == "end") {
                bare->ended = true;
                gtk_main_quit();
                return;
            }
            evaluate(bare->view, "window.__bare.answer(" + id + ", null)");
        } else if (kind == "g") {
            // "name=value" is stored as a page figure, so "load_ms=12.5" becomes 12.5. Text
            // without '=' is ignored but still answered.
            auto const equals = rest.find('=');
            if (equals != std::string::npos)
                bare->page_figures[rest.substr(0, equals)] = std::strtod(rest.c_str() + equals + 1, nullptr);
            evaluate(bare->view, "window.__bare.answer(" + id + ", null)");
        } else if (kind == "p") {
            // "<count>:<size>:<phase>"
            auto const colon = rest.find(':');
            // With rest "1000:16:push_small", the page gets 1000 push scripts carrying 16 x's
            // each, after the mark "push_small".
            auto const colon2 = rest.find(':', colon + 1);
            auto const count = std::stoul(rest.substr(0, colon));
            auto const size = std::stoul(rest.substr(colon + 1, colon2 - colon - 1));
            bare->timeline.mark(rest.substr(colon2 + 1));
            std::string const payload = ", '" + std::string(size, 'x') + "')";
            for (unsigned long index = 0; index < count; ++index)
                evaluate(bare->view, "window.__bare.push(" + std::to_string(index) + payload);
        } else {
            // Any other kind is the page reporting its own failure, with rest as the message.
            bare->failure = "the page failed: " + rest;
            gtk_main_quit();
        }
    }

    gboolean deadline_passed(gpointer data)
    {
        // Returning G_SOURCE_REMOVE makes the deadline fire at most once. Passing it counts as a
        // failure, even if gtk_main was already about to quit.
        static_cast<Bare*>(data)->failure = "the page did not finish before the deadline";
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }

}

// Returns 1 when there is no display, when the pages cannot be served, or when the page or
// deadline failed; otherwise it returns 0.
int run_bare(const Counts& counts, bool sandboxed)
{
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "bare: no display (run under xvfb-run)\n");
        return 1;
    }
    Pages pages;
    if (!pages.ready()) {
        std::fprintf(stderr, "bare: cannot serve the pages\n");
        return 1;
    }
    Bare bare;
    bare.big_script_tail = ", '" + std::string(big_size, 'x') + "')";

    WebKitWebContext* context = webkit_web_context_new();
    // QDX Desktop runs its web content sandboxed; with --sandboxed the yardstick does too.
    if (sandboxed)
        webkit_web_context_set_sandbox_enabled(context, TRUE);
    // The scheme is registered on the context before the view is built with it. Marking it secure
    // and CORS-enabled lets the page POST to bare from its own origin.
    webkit_web_context_register_uri_scheme(context, "bare", scheme_request, &bare, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The handler name and the detailed signal name must match for messages posted under "bare" to
    // reach script_message.
    webkit_user_content_manager_register_script_message_handler(content, "bare");
    g_signal_connect(content, "script-message-received::bare", G_CALLBACK(script_message), &bare);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    GtkWidget* view
        = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    bare.view = WEBKIT_WEB_VIEW(view);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    // The query carries the counts, so the page runs as many calls and pushes as the figures below
    // divide by.
    webkit_web_view_load_uri(bare.view, pages.url("/bare.html" + counts.query()).c_str());
    g_timeout_add_seconds(deadline_seconds, deadline_passed, &bare);
    // Returns on the "end" mark, on a page failure or when the deadline passes.
    gtk_main();

    Figures figures;
    if (!bare.failure.empty())
        figures.fault(bare.failure);
    // With a single road, the arrival key follows its name: "message" maps to "message:c",
    // "scheme" to "scheme/call", and any other road (for example "dressed") to "scheme/dressed".
    if (bare.ended && !counts.only.empty()) {
        std::string const road = counts.only;
        figures.sequential(bare.timeline, road + "_seq", road == "message" ? "message:c" : "scheme/" + std::string(road == "scheme" ? "call" : road), counts.calls);
    } else if (bare.ended) {
        auto const& timeline = bare.timeline;
        figures.sequential(timeline, "scheme_seq", "scheme/call", counts.calls);
        figures.rate(timeline, "scheme_par", "scheme/call", counts.calls, static_cast<double>(counts.calls), "_calls_per_s");
        figures.sequential(timeline, "dressed_seq", "scheme/dressed", counts.calls);
        figures.rate(timeline, "dressed_par", "scheme/dressed", counts.calls, static_cast<double>(counts.calls), "_calls_per_s");
        // Big transfers are reported in MB/s: big_calls times big_size bytes, divided by 1e6.
        figures.rate(timeline, "scheme_big", "scheme/big", counts.big_calls,
            static_cast<double>(counts.big_calls * big_size) / 1e6, "_mb_per_s");
        figures.sequential(timeline, "message_seq", "message:c", counts.calls);
        figures.rate(timeline, "message_par", "message:c", counts.calls, static_cast<double>(counts.calls), "_calls_per_s");
        figures.rate(timeline, "message_big", "message:b", counts.big_calls,
            static_cast<double>(counts.big_calls * big_size) / 1e6, "_mb_per_s");
        // Push runs record marks, not arrivals, so the count of arrivals passed here is 0.
        figures.rate(timeline, "push_small", "message:p", 0, static_cast<double>(counts.pushes), "_events_per_s");
        figures.rate(timeline, "push_big", "message:p", 0, static_cast<double>(counts.big_pushes * big_size) / 1e6, "_mb_per_s");
    }
    // Figures the page measured itself are printed even after a failure.
    for (auto const& [name, value] : bare.page_figures)
        figures.value(name, value);
    print_figures(figures);
    // The window, and with it the view, is destroyed before the content manager and the context it
    // used are released.
    gtk_widget_destroy(window);
    g_object_unref(content);
    g_object_unref(context);
    return bare.failure.empty() ? 0 : 1;
}

}
