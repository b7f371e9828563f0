// One page call on its way in (InvokeRequest, InvokeMessage) and its answer on its way out
// (InvokeResponse through an InvokeResolver). Both transports produce an InvokeRequest and a
// Responder; the dispatcher turns them into an Invoke for a plugin's command handler.
#pragma once

#include "base/json.hpp"
#include "base/result.hpp"
#include "ipc/acl.hpp"
#include "ipc/invoke_body.hpp"
#include "support/http.hpp"
#include "support/url/url.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corvane {
class Webview;
}

namespace corvane::ipc {

// A callback id made by the page (transformCallback).
using CallbackId = std::uint32_t;

struct InvokeRequest {
    std::string cmd;
    CallbackId callback {};
    CallbackId error {};
    // Where the call comes from: the Origin header on the scheme road, the page URL on the
    // message road.
    url::Url url;
    InvokeBody body;
    support::HeaderMap headers;
    std::string invoke_key;
};

// A success body: JSON text, or raw bytes that the page receives as an ArrayBuffer.
struct InvokeResponseBody {
    struct JsonText {
        std::string text;
        bool operator==(const JsonText&) const = default;
    };
    std::variant<JsonText, support::Bytes> value;

    static InvokeResponseBody json(std::string text) { return { JsonText { std::move(text) } }; }
    static InvokeResponseBody raw(support::Bytes bytes) { return { std::move(bytes) }; }
    const std::string* json_text() const
    {
        auto const* json = std::get_if<JsonText>(&value);
        return json ? &json->text : nullptr;
    }
    const support::Bytes* raw_bytes() const { return std::get_if<support::Bytes>(&value); }
    bool operator==(const InvokeResponseBody&) const = default;
};

// The answer of one call: a success body, or a failure carrying any JSON value (framework
// errors are JSON strings holding the error's text).
struct InvokeResponse {
    std::variant<InvokeResponseBody, Json> value;

    static InvokeResponse ok(InvokeResponseBody body) { return { std::move(body) }; }
    static InvokeResponse err(Json error) { return { std::move(error) }; }
    bool is_ok() const { return value.index() == 0; }
    const InvokeResponseBody* body() const { return std::get_if<InvokeResponseBody>(&value); }
    const Json* error() const { return std::get_if<Json>(&value); }
};

// The transport's half of a call: delivers the one answer. Bound by the transport to its road
// (an HTTP response, or a callback script evaluated in the page).
using Responder = std::function<void(InvokeResponse)>;

// The answering half of a call. Copies share one slot, and the first answer takes the responder
// out of it, so a call is answered at most once whichever copy answers, from any thread.
class InvokeResolver {
public:
    InvokeResolver(Responder responder, std::string cmd, CallbackId callback, CallbackId error);

    const std::string& cmd() const { return m_cmd; }
    CallbackId callback() const { return m_callback; }
    CallbackId error() const { return m_error; }

    // Success with a JSON value (compact text).
    void resolve(const Json& value) const;
    // Success with raw bytes.
    void resolve_raw(support::Bytes bytes) const;
    // Failure with any JSON value; a text becomes a JSON string.
    void reject(Json value) const;
    // A command's result: success as JSON, or its error's text as a JSON string.
    void respond(Result<Json> result) const;
    void respond_body(Result<InvokeResponseBody> result) const;
    // Failure with a framework error.
    void invoke_error(const Error& error) const { reject(Json(error.text())); }

    void respond_with(InvokeResponse response) const;
    bool answered() const;

private:
    struct Slot {
        std::mutex mutex;
        std::optional<Responder> responder;
    };
    std::shared_ptr<Slot> m_slot;
    std::string m_cmd;
    CallbackId m_callback;
    CallbackId m_error;
};

// What a command handler reads.
struct InvokeMessage {
    std::shared_ptr<const Webview> webview;
    // The command name without the plugin prefix for plugin commands; the full name otherwise.
    std::string command;
    InvokeBody payload;
    support::HeaderMap headers;
    // The web view's page count when the call arrived (Webview::page): the document that made it.
    std::uint64_t page {};
};

// One call as handed to a handler: the message, the resolver and the caller's grants. The grant
// entries are the authority's own: the table never changes after start-up and lives as long as
// the application, so a call refers to them instead of copying them.
struct Invoke {
    InvokeMessage message;
    InvokeResolver resolver;
    std::optional<std::vector<const ResolvedCommand*>> acl;
};

// Serializes a JSON value compactly; fails (instead of throwing) on text that is not UTF-8.
Result<std::string> to_json_text(const Json& value);

}
