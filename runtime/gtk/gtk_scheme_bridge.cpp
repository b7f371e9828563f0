// The page bridge on GTK: the URI schemes a web view serves (ipc:// among them) turned into
// SchemeRequests whose answers finish the request on the main thread, and window.ipc.postMessage,
// whose texts reach the web view's ipc handler credited to the committed document.
#include "runtime/gtk/gtk_platform.hpp"

#include "runtime/gtk/g_handle.hpp"
#include "runtime/gtk/gtk_platform_internal.hpp"

#include <cstdint>
#include <memory>
#include <string_view>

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

    void fail_request(WebKitURISchemeRequest* request, const char* why)
    {
        GErrorHandle const error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, why));
        webkit_uri_scheme_request_finish_error(request, error.get());
    }

}

// Signal handlers of the bridge: static functions with the platform (or the web view's record) as data.
struct GtkPlatform::SchemeBridge {
    static void uri_scheme_request(WebKitURISchemeRequest* request, gpointer data)
    {
        auto* platform = static_cast<GtkPlatform*>(data);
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
            fail_request(request, "no handler for this scheme in this web view");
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
            auto finish = [held, response = std::move(response)]() mutable {
                if (!response) {
                    fail_request(held.get(), "request dropped unanswered");
                    return;
                }
                // The stream reads the body where it is: it moves into the bytes' keeping.
                auto body = std::make_unique<SchemeBody::Bytes>(std::move(response->body));
                auto const size = body->size();
                auto* start = body->data();
                GBytesHandle const bytes(g_bytes_new_with_free_func(
                    start, size, [](gpointer kept) { delete static_cast<SchemeBody::Bytes*>(kept); }, body.release()));
                auto const stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
                auto const answer = GObjectPtr<WebKitURISchemeResponse>::adopt(
                    webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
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
};

void register_uri_schemes(GtkPlatform& platform, GtkPlatform::DataStore& store, const WebviewAttributes& attributes)
{
    for (auto const& [scheme, handler] : attributes.uri_scheme_handlers) {
        if (!store.schemes.insert(scheme).second)
            continue;
        webkit_web_context_register_uri_scheme(
            store.context.get(), scheme.c_str(), GtkPlatform::SchemeBridge::uri_scheme_request, &platform, nullptr);
        if (scheme == "ipc") {
            // Pages served over https would otherwise be refused the requests as mixed content.
            WebKitSecurityManager* security = webkit_web_context_get_security_manager(store.context.get());
            webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
            webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
        }
    }
}

void install_ipc_bridge(GtkPlatform::Webview& webview)
{
    WebKitUserContentManager* content = webview.content_manager.get();
    GHandle<WebKitUserScript, webkit_user_script_unref> const script(webkit_user_script_new(ipc_script.data(),
        WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content, script.get());
    webkit_user_content_manager_register_script_message_handler(content, "ipc");
    g_signal_connect(content, "script-message-received::ipc", G_CALLBACK(GtkPlatform::SchemeBridge::script_message), &webview);
}

}
