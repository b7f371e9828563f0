// The mixed message sequence of the e2e plugin's `stream` command.
#include "tests/e2e/channel_stream.hpp"

#include <cstddef>
#include <string>

namespace corvane::test {

namespace {

    // Characters that a careless encoder breaks: non-ASCII (two and four UTF-8 bytes), a quote,
    // a backslash, a closing script tag and the line separator that older script parsers refuse
    // inside string literals.
    std::string text_unit(std::uint32_t index) { return "\u00e9\U0001D11E\"\\</script>\u2028" + std::to_string(index); }

    constexpr std::size_t large_json_repeats = 400;
    constexpr std::size_t small_raw_size = 512;
    constexpr std::size_t large_raw_size = 4096;

    support::Bytes raw_message(std::uint32_t index, std::size_t size)
    {
        support::Bytes bytes(size);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<std::uint8_t>((index * 7u + i) & 0xFFu);
        return bytes;
    }

    constexpr std::size_t failures_kept = 5;

}

ipc::InvokeResponseBody stream_message(std::uint32_t index)
{
    switch (index % 4) {
    case 0:
        return ipc::InvokeResponseBody::json(Json { { "index", index }, { "text", text_unit(index) } }.dump());
    case 1: {
        std::string text;
        auto const unit = text_unit(index);
        for (std::size_t i = 0; i < large_json_repeats; ++i)
            text += unit;
        return ipc::InvokeResponseBody::json(Json { { "index", index }, { "text", text } }.dump());
    }
    case 2:
        return ipc::InvokeResponseBody::raw(raw_message(index, small_raw_size));
    default:
        return ipc::InvokeResponseBody::raw(raw_message(index, large_raw_size));
    }
}

Json stream_messages(const ipc::Channel& channel, std::uint32_t count)
{
    std::uint32_t sent = 0;
    auto failures = Json::array();
    for (std::uint32_t index = 0; index < count; ++index) {
        if (auto const result = channel.send_body(stream_message(index)); result)
            ++sent;
        else if (failures.size() < failures_kept)
            failures.push_back(result.error().text());
    }
    return Json { { "sent", sent }, { "failures", failures } };
}

}
