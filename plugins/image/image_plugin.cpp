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
        auto const rid = arguments(invoke).required<ResourceId>("rid");
        if (!rid)
            return fail(rid.error());
        if (!invoke.message.webview)
            return fail(Error::webview_not_found());
        return invoke.message.webview->resources().get<Image>(*rid);
    }

}

ImagePlugin::ImagePlugin()
    : CommandPlugin("image")
{
    add_command("new", [](ipc::Invoke& invoke) {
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
    });
    add_command("rgba", [](ipc::Invoke& invoke) {
        auto const image = caller_image(invoke);
        if (!image)
            return invoke.resolver.invoke_error(image.error());
        invoke.resolver.resolve(Json((*image)->rgba));
    });
    add_command("size", [](ipc::Invoke& invoke) {
        auto const image = caller_image(invoke);
        if (!image)
            return invoke.resolver.invoke_error(image.error());
        // Members in this order, as pages have always received them.
        invoke.resolver.respond_body(ipc::InvokeResponseBody::json(
            fmt::format(R"({{"width":{},"height":{}}})", (*image)->width, (*image)->height)));
    });
    // Whatever the arguments: there is no decoder to hand them to.
    add_command("from_bytes", [](ipc::Invoke& invoke) {
        invoke.resolver.invoke_error(Error::wrapped(
            "creating images from encoded bytes is not supported: this program includes no image decoder"));
    });
    add_command("from_path", [](ipc::Invoke& invoke) {
        invoke.resolver.invoke_error(
            Error::wrapped("creating images from files is not supported: this program includes no image decoder"));
    });
}

}
