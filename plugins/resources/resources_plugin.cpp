// The resources command family.
#include "plugins/resources/resources_plugin.hpp"

#include "core/app_manager.hpp"
#include "core/webview.hpp"
#include "core/window.hpp"

namespace corvane::plugins {

namespace {

    // The first table whose close succeeds ends the search, so an id is closed in at most one
    // table. The window table is tried only when a window with the web view's label exists at this
    // moment.
    Result<void> close_resource(const Webview& webview, ResourceId rid)
    {
        if (webview.resources().close(rid))
            return {};
        auto& manager = webview.app().manager();
        if (auto const window = manager.window(webview.window_label()); window && window->resources().close(rid))
            return {};
        // The last attempt's outcome is the answer: the resource-id error when no table had it.
        return manager.resources().close(rid);
    }

    void resources_close(CommandPlugin&, ipc::Invoke& invoke)
    {
        auto const rid = arguments(invoke).required<ResourceId>("rid");
        if (!rid)
            return invoke.resolver.invoke_error(rid.error());
        // Without a calling web view there is neither a web view table nor a window to search, so
        // the call fails before any table is touched.
        if (!invoke.message.webview)
            return invoke.resolver.invoke_error(Error::webview_not_found());
        auto const closed = close_resource(*invoke.message.webview, *rid);
        if (!closed)
            return invoke.resolver.invoke_error(closed.error());
        // A successful close is answered with null.
        invoke.resolver.resolve(Json(nullptr));
    }

    constexpr CommandSpec resources_commands[] = {
        plain_command("close", resources_close, Grant::Default),
    };

}

ResourcesPlugin::ResourcesPlugin()
    : CommandPlugin("resources", resources_commands)
{
}

std::span<const CommandSpec> ResourcesPlugin::commands() { return resources_commands; }

}
