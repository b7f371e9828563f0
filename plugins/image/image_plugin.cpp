// The image command family.
#include "plugins/image/image_plugin.hpp"

#include "core/webview.hpp"
#include "plugins/image/image.hpp"

#include <fmt/format.h>

namespace corvane::plugins {

namespace {

    // The image under the call's `rid` in the calling web view's table.
    Result<std::shared_ptr<Image>> caller_image(const ipc::Invoke& invoke)
    {
        // The rid is read before the web view is checked; an unknown id fails inside the table's
        // get.
        auto const rid = arguments(invoke).required<ResourceId>("rid");
        if (!rid)
            return fail(rid.error());
        if (!invoke.message.webview)
            return fail(Error::webview_not_found());
        return invoke.message.webview->resources().get<Image>(*rid);
    }

    // width, height and the byte count are stored exactly as given, and the answer is the id the
    // table hands out for the new Image.
    void image_new(CommandPlugin&, ipc::Invoke& invoke)
    {
        auto const args = arguments(invoke);
        auto rgba = args.required<std::vector<std::uint8_t>>("rgba");
        if (!rgba)
            return invoke.resolver.invoke_error(rgba.error());
        auto const width = args.required<std::uint32_t>("width");
        if (!width)
            return invoke.resolver.invoke_error(width.error());
        auto const height = args.required<std::uint32_t>("height");
        if (!height)
            return invoke.resolver.invoke_error(height.error());
        if (!invoke.message.webview)
            return invoke.resolver.invoke_error(Error::webview_not_found());
        auto image = std::make_shared<Image>();
        image->rgba = std::move(*rgba);
        image->width = *width;
        image->height = *height;
        invoke.resolver.resolve(Json(invoke.message.webview->resources().add(std::move(image))));
    }

    void image_rgba(CommandPlugin&, ipc::Invoke& invoke)
    {
        auto const image = caller_image(invoke);
        if (!image)
            return invoke.resolver.invoke_error(image.error());
        // Answers with a JSON array copied from the stored bytes.
        invoke.resolver.resolve(Json((*image)->rgba));
    }

    // Doubled braces are literal braces in fmt, so width 2 and height 3 answer
    // {"width":2,"height":3}.
    void image_size(CommandPlugin&, ipc::Invoke& invoke)
    {
        auto const image = caller_image(invoke);
        if (!image)
            return invoke.resolver.invoke_error(image.error());
        // Members in this order, as pages have always received them.
        invoke.resolver.respond_body(ipc::InvokeResponseBody::json(
            fmt::format(R"({{"width":{},"height":{}}})", (*image)->width, (*image)->height)));
    }

    // Whatever the arguments: there is no decoder to hand them to.
    void image_from_bytes(CommandPlugin&, ipc::Invoke& invoke)
    {
        // Fails without reading any argument.
        invoke.resolver.invoke_error(Error::wrapped(
            "creating images from encoded bytes is not supported: this program includes no image decoder"));
    }

    void image_from_path(CommandPlugin&, ipc::Invoke& invoke)
    {
        invoke.resolver.invoke_error(
            Error::wrapped("creating images from files is not supported: this program includes no image decoder"));
    }

    // The default set in its own order.
    constexpr CommandSpec image_commands[] = {
        plain_command("new", image_new, Grant::Default),
        plain_command("from_bytes", image_from_bytes, Grant::Default),
        plain_command("from_path", image_from_path, Grant::Default),
        plain_command("rgba", image_rgba, Grant::Default),
        plain_command("size", image_size, Grant::Default),
    };

}

ImagePlugin::ImagePlugin()
    : CommandPlugin("image", image_commands)
{
}

std::span<const CommandSpec> ImagePlugin::commands() { return image_commands; }

}
