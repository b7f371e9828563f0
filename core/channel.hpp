// Channels: a stream of indexed messages from native code to one page callback, alive for as
// long as native code keeps a handle. The page passes a channel as the text "__CHANNEL__:<id>";
// small messages are evaluated straight into the page, large ones are parked in the
// ChannelDataIpcQueue until the page fetches them, and the last handle to go tells the page
// how many messages there were.
//
// Channel and ChannelDataIpcQueue may be used from any thread.
#pragma once

#include "base/error.hpp" // before core/json.hpp, see invoke_body.hpp
#include "base/guarded.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "ipc/invoke.hpp"
#include "support/expected.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {
class StateManager;
class Webview;
}

namespace corvane::ipc {

constexpr std::string_view channel_id_prefix = "__CHANNEL__:";
// The request header of a fetch: the data id of the parked message.
constexpr std::string_view channel_id_header = "Corvane-Channel-Id";
// Messages below these sizes go to the page in one script; larger ones would make a script the
// engine parses slowly (JSON) or balloons (bytes as a number array), so the page fetches them.
constexpr std::size_t max_inline_channel_json = 8192;
constexpr std::size_t max_inline_channel_raw = 1024;

// "invalid channel value `{value}`, expected a string in the `__CHANNEL__:ID` format"
std::string invalid_channel_value(std::string_view value);

// An unsigned 32-bit (64-bit) decimal number, with an optional leading '+' and nothing else
// around it.
std::optional<std::uint32_t> parse_u32_decimal(std::string_view text);
std::optional<std::uint64_t> parse_u64_decimal(std::string_view text);

class Channel;

// The page callback a channel id text names.
struct JavaScriptChannelId {
    CallbackId id {};

    // "__CHANNEL__:" and the callback id; the failure is the invalid-channel-value text.
    static support::Expected<JavaScriptChannelId> parse(std::string_view text);
    // A JSON value holding such a text. The failure is the reason of an argument error, so this
    // serves as a CommandArg reader for channel ids inside larger arguments.
    static support::Expected<JavaScriptChannelId> from_json(const Json& value);

    // The channel to that callback in the web view's page.
    Channel channel_on(const Webview& webview) const;

    bool operator==(const JavaScriptChannelId&) const = default;
};

// Parked channel messages by data id, until the page fetches them (once). Held as managed state
// of the application; its lock is held only to insert, remove or drop entries.
//
// A parked message belongs to the page of the web view it was sent to: only a call from that web
// view fetches it, and when the web view commits a new document its parked messages go (the
// page that was to fetch them has gone). Data ids are drawn at random over 64 bits, so that a
// page cannot fetch another's messages by guessing; the page only ever sees one as the decimal
// text of the Corvane-Channel-Id header, never as a JavaScript number, which would not hold it.
class ChannelDataIpcQueue {
public:
    // Parks the body for the web view's page under a fresh id and answers the id; fails only
    // when the system has no randomness to give.
    Result<std::uint64_t> park(std::string webview_label, InvokeResponseBody body);
    // Replaces whatever was stored under the id.
    void insert(std::string webview_label, std::uint64_t data_id, InvokeResponseBody body);
    // Removes and answers the body stored under the id for that web view.
    std::optional<InvokeResponseBody> take(std::string_view webview_label, std::uint64_t data_id);
    // Drops every body parked for the web view.
    void drop_webview(std::string_view webview_label);
    std::size_t size() const;

    // The application's queue, made and registered on first use.
    static std::shared_ptr<ChannelDataIpcQueue> of(StateManager& state);

private:
    struct Parked {
        std::string webview_label;
        InvokeResponseBody body;
    };
    Guarded<std::map<std::uint64_t, Parked>> m_bodies;
};

// A shared handle: copies are the same channel. Each send takes the next index (concurrent
// senders get distinct ones); the end function runs once, when the last copy is destroyed,
// with the number of indexes taken.
class Channel {
public:
    using SendFunction = std::function<Result<void>(std::uint64_t index, InvokeResponseBody body)>;
    using EndFunction = std::function<void(std::uint64_t index)>;
    // Evaluates a script in the page; does not wait for the page to run it.
    using ScriptEvaluator = std::function<Result<void>(std::string script)>;

    Channel(CallbackId id, SendFunction send, EndFunction end);

    // A channel that reaches the page callback `id` in the web view `webview_label` through
    // scripts, parking large messages in `queue` for that web view.
    static Channel to_page(CallbackId id, std::string webview_label, std::shared_ptr<ChannelDataIpcQueue> queue,
        ScriptEvaluator evaluate);

    CallbackId id() const { return m_inner->id; }

    // The value as compact JSON.
    Result<void> send(const Json& value) const;
    Result<void> send_body(InvokeResponseBody body) const;

private:
    struct Inner {
        ~Inner();

        CallbackId id;
        SendFunction send;
        EndFunction end;
        std::atomic<std::uint64_t> counter { 0 };
    };
    std::shared_ptr<Inner> m_inner;
};

// The scripts a page-bound channel evaluates, for the callback `id`.
std::string channel_message_script(CallbackId id, std::uint64_t index, std::string_view json_text);
std::string channel_raw_message_script(CallbackId id, std::uint64_t index, const support::Bytes& bytes);
std::string channel_fetch_script(CallbackId id, std::uint64_t index, std::uint64_t data_id);
std::string channel_end_script(CallbackId id, std::uint64_t index);

// The argument `key` of a call as a channel in the calling web view. A value that is not a
// string fails as any argument of the wrong type; a string that is no channel id fails with the
// invalid-channel-value text alone.
Result<Channel> channel_argument(const Invoke& invoke, std::string_view key);

}
