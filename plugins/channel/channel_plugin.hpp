// ChannelPlugin: the `__CORVANE_CHANNEL__` command family. Its one command, `fetch`, hands the
// page a channel message that was too large to send by script, by the data id in the request's
// Corvane-Channel-Id header. The access check never refuses it (the page did not choose to
// call it; a channel did). Main thread, like every plain command.
#pragma once

#include "core/channel.hpp"
#include "core/command_plugin.hpp"
#include "support/http.hpp"

namespace corvane::ipc {

constexpr std::string_view channel_plugin_name = "__CORVANE_CHANNEL__";

// Takes the parked body named by the request headers out of the queue, when it was parked for
// the calling web view: a body is fetched once.
Result<InvokeResponseBody> fetch_channel_data(
    ChannelDataIpcQueue& queue, std::string_view webview_label, const support::HeaderMap& headers);

class ChannelPlugin final : public CommandPlugin {
public:
    ChannelPlugin();
};

}
