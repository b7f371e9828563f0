// Channels: id texts, the parked-message queue, sending and the end marker.
#include "core/channel.hpp"

#include "base/state_manager.hpp"
#include "core/app_manager.hpp"
#include "core/webview.hpp"
#include "ipc/bridge_scripts.hpp"
#include "ipc/command_arg.hpp"
#include "scripts/embedded.hpp"
#include "support/entropy.hpp"
#include "support/script_template.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <fmt/format.h>

namespace corvane::ipc {

std::string invalid_channel_value(std::string_view value)
{
    return fmt::format("invalid channel value `{}`, expected a string in the `__CHANNEL__:ID` format", value);
}

namespace {

    // Accepts one optional '+' followed by digits only. "+42" gives 42, while "", "+", "-1", "++1"
    // and "4 2" fail. Digits too large for the type, such as "4294967296" for 32 bits, fail
    // through from_chars' out-of-range error.
    template <typename Number>
    std::optional<Number> parse_decimal(std::string_view text)
    {
        if (text.starts_with('+'))
            text.remove_prefix(1);
        // from_chars alone would take a '-' for a negative number and stop at the first non-digit.
        if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        Number number {};
        auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (error != std::errc {} || end != text.data() + text.size())
            return std::nullopt;
        return number;
    }

}

std::optional<std::uint32_t> parse_u32_decimal(std::string_view text) { return parse_decimal<std::uint32_t>(text); }
std::optional<std::uint64_t> parse_u64_decimal(std::string_view text) { return parse_decimal<std::uint64_t>(text); }

// "__CHANNEL__:7" gives id 7. A missing prefix or a bad number fails, and the failure text quotes
// the whole input.
support::Expected<JavaScriptChannelId> JavaScriptChannelId::parse(std::string_view text)
{
    if (!text.starts_with(channel_id_prefix))
        return support::failure(invalid_channel_value(text));
    auto const id = parse_u32_decimal(text.substr(channel_id_prefix.size()));
    if (!id)
        return support::failure(invalid_channel_value(text));
    return JavaScriptChannelId { *id };
}

// A JSON value that is not a string fails with the reader's error, not the channel text.
support::Expected<JavaScriptChannelId> JavaScriptChannelId::from_json(const Json& value)
{
    auto text = read_json_as<std::string>(value);
    if (!text)
        return support::failure(std::move(text.error()));
    return parse(*text);
}

Channel JavaScriptChannelId::channel_on(const Webview& webview) const
{
    // Only the dispatcher is kept, not the Webview: a channel held in application state must not
    // keep the application alive through the web view's handle.
    return Channel::to_page(id, webview.label(), ChannelDataIpcQueue::of(webview.app().manager().state()),
        [dispatcher = webview.dispatcher()](
            std::string script) { return dispatcher.evaluate_script(std::move(script)); });
}

// On a collision the lambda returns before its moves, so the label and body are still intact for
// the next draw. Only a successful emplace consumes them.
Result<std::uint64_t> ChannelDataIpcQueue::park(std::string webview_label, InvokeResponseBody body)
{
    while (true) {
        std::array<std::byte, sizeof(std::uint64_t)> random;
        if (auto filled = support::fill_random(random); !filled)
            return fail(Error::csprng(filled.error()));
        auto const data_id = std::bit_cast<std::uint64_t>(random);
        // A draw that meets a parked id (next to never) draws again rather than replace it.
        bool const parked = m_bodies.with([&](auto& bodies) {
            if (bodies.contains(data_id))
                return false;
            bodies.emplace(data_id, Parked { std::move(webview_label), std::move(body) });
            return true;
        });
        if (parked)
            return data_id;
    }
}

// Unlike park, this overwrites an existing entry under the same id.
void ChannelDataIpcQueue::insert(std::string webview_label, std::uint64_t data_id, InvokeResponseBody body)
{
    m_bodies.with([&](auto& bodies) {
        bodies.insert_or_assign(data_id, Parked { std::move(webview_label), std::move(body) });
    });
}

// A matching id asked for by another web view answers nullopt and leaves the entry parked. A
// successful take erases the entry, so a second fetch of the same id answers nullopt.
std::optional<InvokeResponseBody> ChannelDataIpcQueue::take(std::string_view webview_label, std::uint64_t data_id)
{
    return m_bodies.with([&](auto& bodies) -> std::optional<InvokeResponseBody> {
        auto const entry = bodies.find(data_id);
        if (entry == bodies.end() || entry->second.webview_label != webview_label)
            return std::nullopt;
        auto body = std::move(entry->second.body);
        bodies.erase(entry);
        return body;
    });
}

void ChannelDataIpcQueue::drop_webview(std::string_view webview_label)
{
    m_bodies.with([&](auto& bodies) {
        std::erase_if(bodies, [&](const auto& entry) { return entry.second.webview_label == webview_label; });
    });
}

std::size_t ChannelDataIpcQueue::size() const
{
    return m_bodies.with([](const auto& bodies) { return bodies.size(); });
}

std::shared_ptr<ChannelDataIpcQueue> ChannelDataIpcQueue::of(StateManager& state)
{
    // Whoever manages first wins; everyone then reads the same queue.
    if (auto queue = state.get<ChannelDataIpcQueue>())
        return queue;
    state.manage(std::make_shared<ChannelDataIpcQueue>());
    return state.get<ChannelDataIpcQueue>();
}

// Every copy shares this one Inner, so copies share the counter, and Inner's destructor, which
// calls the end function, runs once, when the last copy goes.
Channel::Channel(CallbackId id, SendFunction send, EndFunction end)
    : m_inner(std::make_shared<Inner>())
{
    m_inner->id = id;
    m_inner->send = std::move(send);
    m_inner->end = std::move(end);
}

// end receives the number of indexes taken: after three sends it is called with 3. A channel
// without an end function does nothing here.
Channel::Inner::~Inner()
{
    if (!end)
        return;
    // A destructor must not throw; the end marker is best effort anyway.
    try {
        end(counter.load());
    } catch (...) {
    }
}

// A value that fails to serialize returns before any index is taken, so it leaves no gap.
Result<void> Channel::send(const Json& value) const
{
    auto text = to_json_text(value);
    if (!text)
        return fail(text.error());
    return send_body(InvokeResponseBody::json(std::move(*text)));
}

Result<void> Channel::send_body(InvokeResponseBody body) const
{
    // The index is taken even when the send fails: the page then sees a gap, not a reordering.
    auto const index = m_inner->counter.fetch_add(1);
    // Without a send function the index is still consumed and the send reports success.
    if (!m_inner->send)
        return {};
    return m_inner->send(index, std::move(body));
}

Channel Channel::to_page(
    CallbackId id, std::string webview_label, std::shared_ptr<ChannelDataIpcQueue> queue, ScriptEvaluator evaluate)
{
    // JSON strictly under 8192 bytes and raw bytes strictly under 1024 are evaluated inline. A
    // 10000-byte JSON, or a body of exactly 8192 bytes, is parked, and the page receives a fetch
    // script carrying the data id. A body that is neither JSON nor raw is parked as well.
    auto send = [id, webview_label = std::move(webview_label), queue = std::move(queue), evaluate](
                    std::uint64_t index, InvokeResponseBody body) -> Result<void> {
        if (auto const* json = body.json_text(); json && json->size() < max_inline_channel_json)
            return evaluate(channel_message_script(id, index, *json));
        if (auto const* raw = body.raw_bytes(); raw && raw->size() < max_inline_channel_raw)
            return evaluate(channel_raw_message_script(id, index, *raw));
        auto const data_id = queue->park(webview_label, std::move(body));
        if (!data_id)
            return fail(data_id.error());
        return evaluate(channel_fetch_script(id, index, *data_id));
    };
    // The end script's result is discarded, since its only caller is a destructor.
    auto end = [id, evaluate](std::uint64_t index) { (void)evaluate(channel_end_script(id, index)); };
    return Channel(id, std::move(send), std::move(end));
}

// These scripts are the callback script with a value written in place. The value is not JSON
// (it is an object literal holding the message), so the JSON.parse form for large answers
// never applies: large messages are fetched instead.
std::string channel_message_script(CallbackId id, std::uint64_t index, std::string_view json_text)
{
    // The template is built once, on first use; the language makes that initialization
    // thread-safe.
    static support::ScriptTemplate const script(scripts::channel_message_js, { "callback", "message", "index" });
    return script.fill({ fmt::format_int(id).str(), json_text, fmt::format_int(index).str() });
}

// The bytes are written as a decimal number array: {0, 255} becomes "[0,255]". Each byte takes at
// most three digits plus a comma, hence the reservation and the 4-character buffer.
std::string channel_raw_message_script(CallbackId id, std::uint64_t index, const support::Bytes& bytes)
{
    std::string array;
    array.reserve(bytes.size() * 4 + 2);
    array.push_back('[');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0)
            array.push_back(',');
        char digits[4];
        auto const result = std::to_chars(digits, digits + sizeof digits, bytes[i]);
        array.append(digits, result.ptr);
    }
    array.push_back(']');
    static support::ScriptTemplate const script(scripts::channel_raw_message_js, { "callback", "bytes", "index" });
    return script.fill({ fmt::format_int(id).str(), array, fmt::format_int(index).str() });
}

std::string channel_fetch_script(CallbackId id, std::uint64_t index, std::uint64_t data_id)
{
    static support::ScriptTemplate const script(
        scripts::channel_fetch_js, { "command", "header", "data_id", "callback", "index" });
    // The data id enters the script as decimal text, so the full 64 bits survive.
    return script.fill({ fetch_channel_data_command, channel_id_header, fmt::format_int(data_id).str(),
        fmt::format_int(id).str(), fmt::format_int(index).str() });
}

std::string channel_end_script(CallbackId id, std::uint64_t index)
{
    static support::ScriptTemplate const script(scripts::channel_end_js, { "callback", "index" });
    return script.fill({ fmt::format_int(id).str(), fmt::format_int(index).str() });
}

// Failures are checked in order: a missing or non-string argument, then text that is not a channel
// id, then a call with no web view.
Result<Channel> channel_argument(const Invoke& invoke, std::string_view key)
{
    auto text = CommandArg(invoke.message.command, invoke.message.payload).required<std::string>(key);
    if (!text)
        return fail(std::move(text.error()));
    auto id = JavaScriptChannelId::parse(*text);
    if (!id)
        return fail(Error::wrapped(id.error()));
    if (!invoke.message.webview)
        return fail(Error::webview_not_found());
    return id->channel_on(*invoke.message.webview);
}

}
