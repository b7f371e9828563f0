// The two roads of a page call into the framework: the `ipc` URI scheme (an HTTP-style POST,
// answered as an HTTP response) and the posted-message road (`window.ipc.postMessage`, answered
// by a callback script). Both end in Webview::on_message. The handlers run on the main thread;
// the scheme road's responder may be called from any thread.
//
// The wire rules themselves (reading a request or a posted message, shaping an answer) are pure
// functions below, so they can be checked without a web view; any thread may call them.
#pragma once

#include "core/app_handle.hpp"
#include "ipc/invoke.hpp"
#include "runtime/scheme_responder.hpp"
#include "runtime/webview_attributes.hpp"
#include "support/mime_type.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace corvane::ipc {

runtime::SchemeHandler ipc_scheme_handler(AppHandle app, std::string webview_label);
runtime::IpcHandler ipc_message_handler(AppHandle app, std::string webview_label);

// A request the transport answers itself, before any command sees it: its HTTP status and the
// plain-text body.
struct TransportFailure {
    std::uint16_t status { 500 };
    std::string text;

    bool operator==(const TransportFailure&) const = default;
};

constexpr std::string_view only_post_and_options = "only POST and OPTIONS are allowed";
// JSON from a page may nest this deep and no deeper, on either road: every later step that walks
// a value (copying it, writing it out, reading arguments) recurses once per level.
constexpr std::size_t max_json_depth = 512;
constexpr std::string_view json_nested_too_deep = "recursion limit exceeded: JSON nested deeper than 512 levels";
constexpr std::string_view failed_to_acquire_webview = "failed to acquire webview reference";
// A request body or a posted message from a page holds at most this many bytes, well above the
// largest channel payload a page sends. Larger input is refused before it is parsed (scheme:
// 413; message: a console error), since the parsed form of a text takes many times its size.
constexpr std::size_t max_page_input = 16 * 1024 * 1024;
constexpr std::string_view body_too_large = "request body too large: the limit is 16 MiB";
constexpr std::string_view message_refused = "posted message refused: it must be a text of at most 16 MiB";

// The answer to a request that is not a call: the preflight (200) or a method other than POST
// (405). Nothing for a POST, which goes on to be parsed.
std::optional<runtime::SchemeResponse> answer_by_method(std::string_view method);

// A POST read up to its body: the call without its body, and the body's content type.
struct SchemeHead {
    InvokeRequest invoke;
    support::MimeType content_type;
};

// Reads a POST into a call: the command from the path, then the content type, the invoke key,
// the Origin, the two callback ids and the body, failing at the first problem with status 500
// (413 for a body over max_page_input). In two steps, so that the caller can check the invoke
// key before the body is read at all.
tl::expected<SchemeHead, TransportFailure> read_scheme_head(const runtime::SchemeRequest& request);
tl::expected<InvokeRequest, TransportFailure> read_scheme_body(SchemeHead head, const runtime::SchemeBody& body);
tl::expected<InvokeRequest, TransportFailure> parse_scheme_request(const runtime::SchemeRequest& request);

// The command name of an `ipc://localhost/<encoded name>?query` URI: the path without its
// leading slash, percent-decoded, with ill-formed UTF-8 replaced by U+FFFD.
std::string command_from_uri(std::string_view uri);

// A callback id header value: decimal digits that fit in 32 bits, with an optional leading '+'.
std::optional<CallbackId> parse_callback_id(std::string_view value);

// The HTTP form of a command's answer: always 200, with `Corvane-Response` saying which callback
// the page should run.
runtime::SchemeResponse scheme_answer(InvokeResponse response);
// A plain-text answer of the transport itself.
runtime::SchemeResponse scheme_failure(const TransportFailure& failure);
// Every response built here, whatever its kind, ends with the CORS headers: the page reads its
// answer cross-origin, and must be allowed to see `Corvane-Response`.

// What a page posts with window.ipc.postMessage, read into a call (all but the URL, which the
// platform gives). The failure is the reader's message, without the "JSON error: " prefix.
struct PostedMessage {
    std::string cmd;
    CallbackId callback {};
    CallbackId error {};
    Json payload;
    support::HeaderMap headers;
    bool custom_protocol_ipc_blocked { false };
    std::string invoke_key;
};
tl::expected<PostedMessage, std::string> read_posted_message(std::string_view text);

// The script that reports an unreadable posted message in the page's console.
std::string posted_message_error_script(std::string_view reader_message);
// The script that reports a posted message refused unread (not a text, or over max_page_input).
std::string posted_message_refused_script();

// The callback script that carries an answer back to the page on the message road. If the
// success text is not valid JSON, the script passes that failure's text to the error callback.
std::string message_answer_script(const InvokeResponse& response, CallbackId callback, CallbackId error);

}
