// The messages of the test-only command `plugin:e2e|stream`: a fixed, mixed sequence that
// crosses every path of a channel to the page. By index modulo 4: a small JSON object and a JSON
// object of about 9 KB (sent as script, and parked for the page to fetch), 512 raw bytes and
// 4 KiB of raw bytes (the same two paths for bytes). The page (pages/channel_stream.html) builds
// the same sequence and compares what it receives with it, so both sides must agree on these
// rules. Any thread.
#pragma once

#include "base/json.hpp"
#include "core/channel.hpp"

#include <cstdint>

namespace corvane::test {

// The message of index `index`: JSON, or raw bytes.
ipc::InvokeResponseBody stream_message(std::uint32_t index);

// Sends messages 0 to count - 1 through the channel, in order, and answers
// { "sent": <successful sends>, "failures": [<the first few error texts>] }.
Json stream_messages(const ipc::Channel& channel, std::uint32_t count);

}
