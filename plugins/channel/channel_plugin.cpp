// The channel plugin: fetching parked channel messages.
#include "plugins/channel/channel_plugin.hpp"

#include "core/app_manager.hpp"
#include "core/webview.hpp"

namespace corvane::ipc {

Result<InvokeResponseBody> fetch_channel_data(
    ChannelDataIpcQueue& queue, std::string_view webview_label, const support::HeaderMap& headers)
{
    // The id must be present, be a valid header value and parse as a decimal u64 (for example "42"
    // gives 42); any failure yields the same missing-header error.
    auto const header = headers.get(channel_id_header);
    std::optional<std::uint64_t> data_id;
    if (header && support::is_valid_header_value(*header))
        data_id = parse_u64_decimal(*header);
    if (!data_id)
        return fail(Error::wrapped("missing channel id header"));
    // take looks up by both web view label and id and removes the body, so a second fetch of the
    // same id fails with "data not found".
    auto body = queue.take(webview_label, *data_id);
    if (!body)
        return fail(Error::wrapped("data not found"));
    return std::move(*body);
}

namespace {

    void channel_fetch(CommandPlugin& family, Invoke& invoke)
    {
        auto queue = ChannelDataIpcQueue::of(family.app().manager().state());
        auto const& webview = invoke.message.webview;
        // A message without a web view is looked up under an empty label.
        invoke.resolver.respond_body(
            fetch_channel_data(*queue, webview ? std::string_view(webview->label()) : "", invoke.message.headers));
    }

    // No manifest lists the family: the access check lets its command through.
    constexpr CommandSpec channel_commands[] = {
        plain_command("fetch", channel_fetch, Grant::Explicit),
    };

}

ChannelPlugin::ChannelPlugin()
    : CommandPlugin(std::string(channel_plugin_name), channel_commands)
{
}

}
