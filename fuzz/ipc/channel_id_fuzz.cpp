// Fuzzes the channel id readers: the "__CHANNEL__:<id>" text a page passes for a channel (as a
// string and inside a JSON argument) and the `Corvane-Channel-Id` header of a fetch. The two
// decimal readers of the bridge (channel ids and callback id headers) must agree on every text;
// the data id of a fetch is the same rule over 64 bits.
#include "core/channel.hpp"
#include "core/protocol.hpp"
#include "fuzz/common/fuzz_input.hpp"
#include "plugins/channel/channel_plugin.hpp"

#include <limits>

using namespace corvane;

namespace {

// The rule written out plainly: an optional '+', then 1 or more digits whose value fits in
// `max` (leading zeros allowed), and nothing else.
std::optional<std::uint64_t> reference_decimal(std::string_view text, std::uint64_t max)
{
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char const c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        auto const digit = static_cast<std::uint64_t>(c - '0');
        if (value > (max - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::uint32_t> reference_u32(std::string_view text)
{
    auto const value = reference_decimal(text, std::numeric_limits<std::uint32_t>::max());
    if (!value)
        return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto const text = qdx::fuzz::as_text(data, size);

    auto const expected = reference_u32(text);
    QDX_FUZZ_CHECK(ipc::parse_u32_decimal(text) == expected);
    QDX_FUZZ_CHECK(ipc::parse_callback_id(text) == expected);

    auto const channel = ipc::JavaScriptChannelId::parse(text);
    std::optional<std::uint32_t> expected_channel;
    if (text.starts_with(ipc::channel_id_prefix))
        expected_channel = reference_u32(text.substr(ipc::channel_id_prefix.size()));
    QDX_FUZZ_CHECK(channel.has_value() == expected_channel.has_value());
    if (channel)
        QDX_FUZZ_CHECK(channel->id == *expected_channel);
    else
        QDX_FUZZ_CHECK(channel.error() == ipc::invalid_channel_value(text));

    // Inside a JSON argument: the text as a JSON string value, and the input read as JSON.
    auto const as_string = ipc::JavaScriptChannelId::from_json(Json(std::string(text)));
    QDX_FUZZ_CHECK(as_string.has_value() == channel.has_value());
    auto const parsed = Json::parse(text, nullptr, false);
    if (!parsed.is_discarded())
        (void)ipc::JavaScriptChannelId::from_json(parsed);

    // The fetch header: a valid text value holding a 64-bit data id finds what was parked there
    // for the calling web view, and only for it.
    auto const data_id = reference_decimal(text, std::numeric_limits<std::uint64_t>::max());
    QDX_FUZZ_CHECK(ipc::parse_u64_decimal(text) == data_id);
    ipc::ChannelDataIpcQueue queue;
    if (data_id)
        queue.insert("main", *data_id, ipc::InvokeResponseBody::json("1"));
    support::HeaderMap headers;
    headers.append(std::string(ipc::channel_id_header), std::string(text));
    QDX_FUZZ_CHECK(!ipc::fetch_channel_data(queue, "other", headers));
    auto const fetched = ipc::fetch_channel_data(queue, "main", headers);
    QDX_FUZZ_CHECK(fetched.has_value() == (data_id.has_value() && support::is_valid_header_value(text)));
    return 0;
}
