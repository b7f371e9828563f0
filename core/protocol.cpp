// The ipc transport: reading page calls off the `ipc` scheme and the posted-message road, and
// putting their answers back on the road they came by.
#include "core/protocol.hpp"

#include "base/log.hpp"
#include "core/app_manager.hpp"
#include "core/dispatch.hpp"
#include "core/webview.hpp"
#include "ipc/bridge_scripts.hpp"
#include "support/mime_type.hpp"
#include "support/percent.hpp"

#include <limits>

namespace corvane::ipc {

namespace {

    // The two media types a call body may have: raw bytes and JSON.
    constexpr std::string_view octet_stream = "application/octet-stream";
    constexpr std::string_view application_json = "application/json";

    // Input may carry any bytes; a text that is not UTF-8 is written with replacements instead
    // of making the writer throw.
    std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

    support::Bytes bytes_of(std::string_view text) { return support::Bytes(text.begin(), text.end()); }

    // Any origin may read the answer, and the page script may read Corvane-Response, which tells
    // success from error.
    void add_cors_headers(runtime::SchemeResponse& response)
    {
        response.headers.emplace_back("access-control-allow-origin", "*");
        response.headers.emplace_back("access-control-expose-headers", "Corvane-Response");
    }

    // A header that must be there as a valid text value.
    struct RequiredHeader {
        std::string_view name;
        // The failure text when the header is absent.
        std::string_view missing;
        // The failure text when the header's value is not a valid header value.
        std::string_view not_text;
    };

    // Both failures carry status 500 and the header's own text.
    tl::expected<std::string_view, TransportFailure> required_header(
        const support::HeaderMap& headers, const RequiredHeader& header)
    {
        auto const value = headers.get(header.name);
        if (!value)
            return tl::unexpected(TransportFailure { 500, std::string(header.missing) });
        if (!support::is_valid_header_value(*value))
            return tl::unexpected(TransportFailure { 500, std::string(header.not_text) });
        return *value;
    }

    tl::expected<CallbackId, TransportFailure> callback_header(
        const support::HeaderMap& headers, const RequiredHeader& header, std::string_view not_numeric)
    {
        auto const value = required_header(headers, header);
        if (!value)
            return tl::unexpected(value.error());
        // Worked: "+42" gives 42, while "", "4x" and "-1" give the not_numeric failure.
        auto const id = parse_callback_id(*value);
        if (!id)
            return tl::unexpected(TransportFailure { 500, std::string(not_numeric) });
        return *id;
    }

    const support::MimeType& known_type(std::string_view text)
    {
        // Both texts are valid media types, so parsing them cannot fail.
        static const support::MimeType octet = *support::MimeType::parse(octet_stream);
        // Parsed once, on the first call. Any text other than octet_stream answers json, so the
        // function is only called with the two constants.
        static const support::MimeType json = *support::MimeType::parse(application_json);
        return text == octet_stream ? octet : json;
    }

    tl::expected<support::MimeType, TransportFailure> content_type(const support::HeaderMap& headers)
    {
        auto const value = headers.get("Content-Type");
        // A missing or invalid Content-Type falls back to octet stream, so the body reaches the
        // command as raw bytes.
        if (!value || !support::is_valid_header_value(*value))
            return known_type(octet_stream);
        auto parsed = support::MimeType::parse(*value);
        // A header that is present but does not parse fails the call with 500.
        if (!parsed)
            return tl::unexpected(TransportFailure { 500, "unknown content type" });
        return std::move(*parsed);
    }

    // Whether the JSON text opens more than `limit` arrays or objects at once. Brackets inside
    // strings are text; text that is not JSON is left for the parser to refuse.
    bool nested_deeper_than(std::string_view text, std::size_t limit)
    {
        // Worked with limit 2: "[[1]]" peaks at 2 and answers false, while "[[[1]]]" answers true
        // at the third bracket. In "[\"[[\"]" the quoted brackets are skipped.
        std::size_t depth = 0;
        bool in_string = false;
        bool escaped = false;
        for (char const c : text) {
            if (in_string) {
                // The character after a backslash is taken as escaped, so \" does not end the
                // string.
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == '"')
                    in_string = false;
            } else if (c == '"') {
                in_string = true;
            } else if (c == '[' || c == '{') {
                // Answers as soon as the limit is passed, without scanning the rest.
                if (++depth > limit)
                    return true;
            } else if ((c == ']' || c == '}') && depth > 0) {
                // A closer at depth zero is ignored, so stray closers cannot lower the count below
                // zero.
                --depth;
            }
        }
        return false;
    }

    tl::expected<InvokeBody, TransportFailure> body_of(const support::MimeType& type, const support::Bytes& body)
    {
        // Compared against the parsed known types rather than as text.
        if (type.same_as(known_type(octet_stream)))
            return InvokeBody(body);
        if (type.same_as(known_type(application_json))) {
            // An empty JSON body becomes an empty object rather than a parse error.
            if (body.empty())
                return InvokeBody(Json::object());
            auto const text = std::string_view(reinterpret_cast<const char*>(body.data()), body.size());
            // The depth check runs before parsing, so the parser never meets a body nested deeper
            // than max_json_depth.
            if (nested_deeper_than(text, max_json_depth))
                return tl::unexpected(TransportFailure { 500, std::string(json_nested_too_deep) });
            try {
                return InvokeBody(Json::parse(body.begin(), body.end()));
            } catch (const std::exception& error) {
                return tl::unexpected(TransportFailure { 500, error.what() });
            }
        }
        // Every other media type is refused with its serialized form in the text.
        return tl::unexpected(TransportFailure { 500, "content type " + type.serialize() + " is not implemented" });
    }

    std::string json_type_name(const Json& value) { return value.type_name(); }

    tl::expected<std::string, std::string> string_member(const Json& object, std::string_view key)
    {
        auto const found = object.find(key);
        if (found == object.end())
            return tl::unexpected("missing field `" + std::string(key) + "`");
        if (!found->is_string())
            return tl::unexpected(
                "invalid type: " + json_type_name(*found) + " for field `" + std::string(key) + "`, expected a string");
        return found->get<std::string>();
    }

    tl::expected<CallbackId, std::string> callback_member(const Json& object, std::string_view key)
    {
        auto const found = object.find(key);
        if (found == object.end())
            return tl::unexpected("missing field `" + std::string(key) + "`");
        // Worked: 7 gives 7. -1 is a signed number and 1.5 is not unsigned, so both give "invalid
        // value". The text "7" gives "invalid type".
        if (!found->is_number())
            return tl::unexpected(
                "invalid type: " + json_type_name(*found) + " for field `" + std::string(key) + "`, expected u32");
        // The reader keeps every non-negative integer as unsigned, so signed means negative.
        bool const fits
            = found->is_number_unsigned() && found->get<std::uint64_t>() <= std::numeric_limits<CallbackId>::max();
        if (!fits)
            return tl::unexpected(
                "invalid value: " + dump(*found) + " for field `" + std::string(key) + "`, expected u32");
        return static_cast<CallbackId>(found->get<std::uint64_t>());
    }

    // "options": absent or null means none; otherwise an object whose "headers" maps header
    // names to text values. One bad header fails the whole message: a call must not reach a
    // command with part of what the page sent.
    tl::expected<void, std::string> read_options(const Json& message, PostedMessage& posted)
    {
        auto const options = message.find("options");
        if (options == message.end() || options->is_null())
            return {};
        if (!options->is_object())
            return tl::unexpected(
                "invalid type: " + json_type_name(*options) + " for field `options`, expected an object");

        auto const headers = options->find("headers");
        if (headers != options->end() && !headers->is_null()) {
            if (!headers->is_object())
                return tl::unexpected(
                    "invalid type: " + json_type_name(*headers) + " for field `headers`, expected a map");
            for (auto const& [name, value] : headers->items()) {
                // Only the type is named: writing out a nested value would walk all of it.
                if (!value.is_string())
                    return tl::unexpected(
                        "invalid type: " + json_type_name(value) + " for header `" + name + "`, expected a string");
                auto const& text = value.get_ref<const std::string&>();
                if (!support::is_valid_header_name(name) || !support::is_valid_header_value(text))
                    return tl::unexpected("invalid header `" + name + "` `" + text + "`");
                // Headers go into posted as they are read. On a later failure the caller drops the
                // whole message, partial headers included.
                posted.headers.append(name, text);
            }
        }

        auto const blocked = options->find("customProtocolIpcBlocked");
        if (blocked != options->end() && !blocked->is_null()) {
            if (!blocked->is_boolean())
                return tl::unexpected("invalid type: " + json_type_name(*blocked)
                    + " for field `customProtocolIpcBlocked`, expected a boolean");
            // An absent or null flag leaves the field's default in place.
            posted.custom_protocol_ipc_blocked = blocked->get<bool>();
        }
        return {};
    }

}

// POST answers nothing, so the caller goes on to read the call. OPTIONS answers a 200 preflight
// with the CORS headers, and every other method gets 405.
std::optional<runtime::SchemeResponse> answer_by_method(std::string_view method)
{
    if (method == "POST")
        return std::nullopt;
    runtime::SchemeResponse response;
    if (method == "OPTIONS") {
        // The browser's preflight for the custom headers the page sends.
        response.status = 200;
        response.headers.emplace_back("access-control-allow-headers", "*");
        add_cors_headers(response);
        return response;
    }
    return scheme_failure({ 405, std::string(only_post_and_options) });
}

std::string command_from_uri(std::string_view uri)
{
    // The path starts at the first slash after the authority ("ipc://localhost/..."); a URI
    // without an authority is taken as a path already.
    std::string_view path = uri;
    if (auto const scheme_end = uri.find("://"); scheme_end != std::string_view::npos) {
        auto const rest = uri.substr(scheme_end + 3);
        auto const slash = rest.find_first_of("/?#");
        path = slash == std::string_view::npos || rest[slash] != '/' ? std::string_view() : rest.substr(slash);
    }
    // The query and fragment are cut off in both cases, including a URI given as a bare path.
    path = path.substr(0, path.find_first_of("?#"));
    if (path.starts_with('/'))
        path.remove_prefix(1);
    return support::percent_decode_utf8_lossy(path);
}

// Worked: "+15" gives 15, while "+", "" and "1 5" give nothing.
std::optional<CallbackId> parse_callback_id(std::string_view value)
{
    if (value.starts_with('+'))
        value.remove_prefix(1);
    if (value.empty())
        return std::nullopt;
    std::uint64_t id = 0;
    for (char const c : value) {
        if (c < '0' || c > '9')
            return std::nullopt;
        id = id * 10 + static_cast<std::uint64_t>(c - '0');
        // The limit is checked after each digit, so parsing stops at the first digit that passes
        // it.
        if (id > std::numeric_limits<CallbackId>::max())
            return std::nullopt;
    }
    return static_cast<CallbackId>(id);
}

tl::expected<SchemeHead, TransportFailure> read_scheme_head(const runtime::SchemeRequest& request)
{
    // Every request header is appended to a HeaderMap, and the lookups below go through that map.
    support::HeaderMap headers;
    for (auto const& [name, value] : request.headers)
        headers.append(name, value);

    InvokeRequest invoke;
    invoke.cmd = command_from_uri(request.uri);

    // The checks run in a fixed order: content type, key, Origin, callback and error. The first
    // failure is the answer.
    auto type = content_type(headers);
    if (!type)
        return tl::unexpected(type.error());

    auto key = required_header(headers,
        { "Corvane-Invoke-Key", "missing Corvane-Invoke-Key header",
            "Corvane invoke key header value must be a string" });
    if (!key)
        return tl::unexpected(key.error());
    invoke.invoke_key = std::string(*key);

    auto origin
        = required_header(headers, { "Origin", "missing Origin header", "Origin header value must be a string" });
    if (!origin)
        return tl::unexpected(origin.error());
    // The Origin must parse as a URL. It becomes the call's URL, which decides whether the call is
    // local.
    auto url = url::Url::parse(*origin);
    if (!url)
        return tl::unexpected(TransportFailure { 500, "Origin header is not a valid URL" });
    invoke.url = std::move(*url);

    auto callback = callback_header(headers,
        { "Corvane-Callback", "missing Corvane-Callback header", "Corvane callback header value must be a string" },
        "Corvane callback header value must be a numeric string");
    if (!callback)
        return tl::unexpected(callback.error());
    invoke.callback = *callback;

    auto error = callback_header(headers,
        { "Corvane-Error", "missing Corvane-Error header", "Corvane error header value must be a string" },
        "Corvane error header value must be a numeric string");
    if (!error)
        return tl::unexpected(error.error());
    invoke.error = *error;

    // Commands may read headers of their own (the channel data id), so all of them go along.
    invoke.headers = std::move(headers);
    return SchemeHead { std::move(invoke), std::move(*type) };
}

tl::expected<InvokeRequest, TransportFailure> read_scheme_body(SchemeHead head, const runtime::SchemeBody& body)
{
    // The read gives null when the body exceeds max_page_input, and that case is answered with
    // 413.
    auto const* bytes = body.read(max_page_input);
    if (!bytes)
        return tl::unexpected(TransportFailure { 413, std::string(body_too_large) });
    auto parsed = body_of(head.content_type, *bytes);
    if (!parsed)
        return tl::unexpected(parsed.error());
    head.invoke.body = std::move(*parsed);
    return std::move(head.invoke);
}

// Reads head and body in one go. ipc_scheme_handler calls the two halves itself, so that it can
// check the key in between.
tl::expected<InvokeRequest, TransportFailure> parse_scheme_request(const runtime::SchemeRequest& request)
{
    auto head = read_scheme_head(request);
    if (!head)
        return tl::unexpected(head.error());
    return read_scheme_body(std::move(*head), request.body);
}

runtime::SchemeResponse scheme_answer(InvokeResponse response)
{
    runtime::SchemeResponse http;
    // The status is 200 for errors too. The page tells them apart by the Corvane-Response header.
    http.status = 200;
    if (auto* body = std::get_if<InvokeResponseBody>(&response.value)) {
        if (auto const* text = body->json_text()) {
            http.headers.emplace_back("Content-Type", std::string(application_json));
            http.body = bytes_of(*text);
        } else {
            // Raw answers (channel data among them) can be large: the bytes move, not copied.
            http.headers.emplace_back("Content-Type", std::string(octet_stream));
            // json_text was null, so the body's value holds bytes.
            http.body = std::move(std::get<support::Bytes>(body->value));
        }
        http.headers.emplace_back("Corvane-Response", "ok");
    } else {
        http.headers.emplace_back("Content-Type", std::string(application_json));
        http.body = bytes_of(dump(*response.error()));
        http.headers.emplace_back("Corvane-Response", "error");
    }
    add_cors_headers(http);
    return http;
}

// A transport failure answers in plain text with its own status. CORS headers are added so that
// the page can read it.
runtime::SchemeResponse scheme_failure(const TransportFailure& failure)
{
    runtime::SchemeResponse response;
    response.status = failure.status;
    response.headers.emplace_back("Content-Type", "text/plain");
    response.body = bytes_of(failure.text);
    add_cors_headers(response);
    return response;
}

tl::expected<PostedMessage, std::string> read_posted_message(std::string_view text)
{
    // Depth is checked before parsing, as for scheme bodies.
    if (nested_deeper_than(text, max_json_depth))
        return tl::unexpected(std::string(json_nested_too_deep));
    Json message;
    try {
        message = Json::parse(text);
    } catch (const std::exception& error) {
        return tl::unexpected(std::string(error.what()));
    }
    if (!message.is_object())
        return tl::unexpected("invalid type: " + json_type_name(message) + ", expected a message object");

    // The required fields are cmd, callback, error, payload and the key, read in that order. The
    // first one missing or of the wrong type is the whole error.
    PostedMessage posted;
    auto cmd = string_member(message, "cmd");
    if (!cmd)
        return tl::unexpected(cmd.error());
    posted.cmd = std::move(*cmd);

    auto callback = callback_member(message, "callback");
    if (!callback)
        return tl::unexpected(callback.error());
    posted.callback = *callback;

    auto error = callback_member(message, "error");
    if (!error)
        return tl::unexpected(error.error());
    posted.error = *error;

    auto const payload = message.find("payload");
    // The payload may be any JSON value, null included, but it must be present.
    if (payload == message.end())
        return tl::unexpected(std::string("missing field `payload`"));
    // Moved, not copied: copying a value walks it recursively, and a page may nest deeply.
    posted.payload = std::move(*payload);

    if (auto options = read_options(message, posted); !options)
        return tl::unexpected(options.error());

    // A message without the key fails here and is reported on the page console. A message with a
    // wrong key gets past this point and is refused later by check_invoke_key.
    auto key = string_member(message, "__CORVANE_INVOKE_KEY__");
    if (!key)
        return tl::unexpected(key.error());
    posted.invoke_key = std::move(*key);
    return posted;
}

std::string posted_message_error_script(std::string_view reader_message)
{
    // The reader's text is wrapped in the JSON error and dumped as a JavaScript string literal for
    // console.error.
    return "console.error(" + dump(Json(Error::json(reader_message).text())) + ")";
}

std::string posted_message_refused_script() { return "console.error(" + dump(Json(message_refused)) + ")"; }

// Success JSON goes to the callback id, raw bytes go as an array (bytes {1, 2} give "[1,2]"), and
// an error goes to the error id.
std::string message_answer_script(const InvokeResponse& response, CallbackId callback, CallbackId error)
{
    Result<std::string> script = fail(Error::json("no answer"));
    if (auto const* body = response.body()) {
        if (auto const* text = body->json_text()) {
            script = callback_script(callback, *text);
        } else {
            // The page gets raw bytes on this road as an array of byte values.
            Json bytes = Json::array();
            for (auto const byte : *body->raw_bytes())
                bytes.push_back(byte);
            script = callback_script(callback, bytes.dump());
        }
    } else {
        script = callback_script(error, dump(*response.error()));
    }
    if (script)
        return std::move(*script);
    // The command's success text was not JSON: the page hears of that failure instead.
    auto fallback = callback_script(error, dump(Json(script.error().text())));
    // When even the fallback script cannot be built, the answer is empty and the caller sends
    // nothing.
    return fallback ? std::move(*fallback) : std::string();
}

runtime::SchemeHandler ipc_scheme_handler(AppHandle app, std::string webview_label)
{
    return [app = std::move(app), label = std::move(webview_label)](
               runtime::SchemeRequest request, runtime::SchemeResponder responder) {
        if (auto answer = answer_by_method(request.method)) {
            responder.respond(std::move(*answer));
            return;
        }
        // The web view is looked up by label on each request, so a web view that has closed is
        // answered with 500.
        auto webview = app.manager().webview(label);
        if (!webview) {
            responder.respond(scheme_failure({ 500, std::string(failed_to_acquire_webview) }));
            return;
        }
        auto head = read_scheme_head(request);
        if (!head) {
            responder.respond(scheme_failure(head.error()));
            return;
        }
        // A request without the key is dropped before its body is even read.
        if (!check_invoke_key(head->invoke.invoke_key, app.manager().invoke_key()))
            return;
        auto invoke = read_scheme_body(std::move(*head), request.body);
        if (!invoke) {
            responder.respond(scheme_failure(invoke.error()));
            return;
        }
        // The request stays open until the command answers, maybe from a task-pool thread; the
        // responder finishes it on the web view's side.
        webview->on_message(
            std::move(*invoke), [responder](InvokeResponse response) { responder.respond(scheme_answer(std::move(response))); });
    };
}

runtime::IpcHandler ipc_message_handler(AppHandle app, std::string webview_label)
{
    // The page URL comes from the engine, not from the message. It is what decides whether the
    // call is local.
    return [app = std::move(app), label = std::move(webview_label)](std::optional<std::string> text, std::string page_url) {
        auto webview = app.manager().webview(label);
        if (!webview)
            return;
        // An absent text or one over max_page_input is refused before any parsing.
        if (!text || text->size() > max_page_input) {
            (void)webview->eval(posted_message_refused_script());
            return;
        }
        auto message = read_posted_message(*text);
        if (!message) {
            // The page's promise never settles; the console is the only place the page learns why.
            (void)webview->eval(posted_message_error_script(message.error()));
            return;
        }
        auto url = url::Url::parse(page_url);
        if (!url) {
            // Nothing reaches the page here. The call is only logged at debug level.
            log::debug("dropped an ipc message from a page whose URL does not parse: " + page_url);
            return;
        }

        InvokeRequest request;
        request.cmd = std::move(message->cmd);
        request.callback = message->callback;
        request.error = message->error;
        request.url = std::move(*url);
        request.body = InvokeBody(std::move(message->payload));
        request.headers = std::move(message->headers);
        request.invoke_key = std::move(message->invoke_key);

        // The answer closure holds a copy of the web view, so it does not need the manager when
        // the answer comes.
        webview->on_message(std::move(request),
            [page = *webview, callback = message->callback, error = message->error](InvokeResponse response) {
                auto script = message_answer_script(response, callback, error);
                // Evaluation goes through the web view's dispatcher and does not wait for the page;
                // a web view that went away meanwhile simply loses the answer.
                if (!script.empty())
                    (void)page.eval(std::move(script));
            });
    };
}

}
