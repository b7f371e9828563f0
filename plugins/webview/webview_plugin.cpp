// The web view command family.
#include "plugins/webview/webview_plugin.hpp"

#include "core/app_manager.hpp"
#include "ipc/bridge_scripts.hpp"
#include "plugins/window/dpi_value.hpp"
#include "plugins/window/ordered_answer.hpp"

#include <optional>
#include <utility>
#include <vector>

namespace corvane::plugins {

namespace {

    // The web view a call addresses: the caller unless `label` names another.
    Result<Webview> select_webview(
        AppManager& manager, const std::shared_ptr<const Webview>& caller, const std::optional<std::string>& label)
    {
        // A null label and an empty label both fall through to the caller. A non-empty label that
        // no web view has fails with "webview not found", even when there is a caller.
        if (label && !label->empty()) {
            auto webview = manager.webview(*label);
            if (!webview)
                return fail(Error::webview_not_found());
            return std::move(*webview);
        }
        // A call with no label that did not come from a web view has nothing to address.
        if (!caller)
            return fail(Error::webview_not_found());
        return *caller;
    }


    // The scale factor of the window now holding the web view, to turn physical setter values
    // into the logical bounds the platform takes.
    Result<double> window_scale_factor(const Webview& webview)
    {
        // Looked up by the web view's current window label when the work runs, not when the call
        // was made.
        auto const window = webview.app().manager().window(webview.window_label());
        if (!window)
            return fail(Error::window_not_found());
        return window->dispatcher().scale_factor();
    }

    // Changes part of the bounds: the rest is read back first.
    template <typename Change> Result<OrderedJson> change_bounds(const Webview& webview, Change change)
    {
        // The scale is read before the bounds, and a failure of either stops before anything is
        // set. The half of the bounds that `change` does not touch is written back exactly as it
        // was read. Example: a physical 800×600 at scale 2 becomes a logical size of 400×300, and
        // the position is kept.
        auto const scale = window_scale_factor(webview);
        if (!scale)
            return fail(scale.error());
        auto bounds = webview.dispatcher().bounds();
        if (!bounds)
            return fail(bounds.error());
        change(*bounds, *scale);
        return done(webview.dispatcher().set_bounds(*bounds));
    }

    using WebviewWork = TargetWork<Webview>;

    // A command on the webview the call addresses.
    template <TargetWorkReader<Webview> Read>
    constexpr PoolHandler webview_command = target_command<Webview, select_webview, Read>;

    // A command without arguments of its own.
    template <Result<OrderedJson> (*Work)(const Webview&)>
    constexpr PoolHandler webview_query = webview_command<no_arguments<Webview, Work>>;

    // Takes no arguments, not even `label`. The list follows the iteration order of the web view
    // table.
    Result<PoolWork> get_all_webviews(CommandPlugin& family, ipc::Invoke&)
    {
        return ordered_work([app = family.app()]() -> Result<OrderedJson> {
            // Copied out first: a web view's window label has a lock of its own, which is not
            // taken under the web view table's.
            auto const webviews = app.manager().webviews().with([](const LabelMap<Webview>& table) {
                std::vector<Webview> copies;
                for (auto const& [label, webview] : table)
                    copies.push_back(webview);
                return copies;
            });
            // Each entry is {"window_label":…,"label":…}, in that order, because OrderedJson keeps
            // insertion order.
            OrderedJson refs = OrderedJson::array();
            for (auto const& webview : webviews) {
                OrderedJson ref = OrderedJson::object();
                ref["window_label"] = webview.window_label();
                ref["label"] = webview.label();
                refs.push_back(std::move(ref));
            }
            return refs;
        });
    }

    Result<OrderedJson> webview_position(const Webview& webview)
    {
        // A dispatcher error passes through to_json unchanged. Only a successful position is
        // turned into {"x":…,"y":…}.
        return to_json(webview.dispatcher().position(), position_json);
    }

    Result<OrderedJson> webview_size(const Webview& webview) { return to_json(webview.dispatcher().size(), size_json); }
    Result<OrderedJson> webview_show(const Webview& webview) { return done(webview.dispatcher().set_visible(true)); }
    Result<OrderedJson> webview_hide(const Webview& webview) { return done(webview.dispatcher().set_visible(false)); }
    Result<OrderedJson> webview_close(const Webview& webview) { return done(webview.dispatcher().close()); }
    Result<OrderedJson> set_webview_focus(const Webview& webview) { return done(webview.dispatcher().set_focus()); }

    // `value` is read on the main thread when the call arrives. The factor is captured by value,
    // and the work later applies it on the pool to whichever web view the selection finds.
    Result<WebviewWork> set_webview_zoom(const ipc::CommandArg& args)
    {
        auto const factor = args.required<double>("value");
        if (!factor)
            return fail(factor.error());
        return [factor = *factor](const Webview& webview) { return done(webview.dispatcher().set_zoom(factor)); };
    }

    Result<WebviewWork> set_webview_auto_resize(const ipc::CommandArg& args)
    {
        auto const on = args.required<bool>("value");
        if (!on)
            return fail(on.error());
        return [on = *on](const Webview& webview) { return done(webview.dispatcher().set_auto_resize(on)); };
    }

    Result<WebviewWork> set_webview_background_color(const ipc::CommandArg& args)
    {
        // `value` is optional here, so an absent `value` reaches set_background_color as an empty
        // colour rather than failing.
        auto const color = args.optional_with<runtime::Color>("value", read_color);
        if (!color)
            return fail(color.error());
        return
            [color = *color](const Webview& webview) { return done(webview.dispatcher().set_background_color(color)); };
    }

    Result<WebviewWork> set_webview_size(const ipc::CommandArg& args)
    {
        auto const size = args.required_with<SizeValue>("value", read_size_value);
        if (!size)
            return fail(size.error());
        // The outer lambda captures the size by value. The inner lambda captures it by reference,
        // which holds because change_bounds calls it before returning.
        return [size = *size](const Webview& webview) {
            return change_bounds(
                webview, [&](runtime::LogicalRect& bounds, double scale) { bounds.size = size.to_logical(scale); });
        };
    }

    Result<WebviewWork> set_webview_position(const ipc::CommandArg& args)
    {
        auto const position = args.required_with<PositionValue>("value", read_position_value);
        if (!position)
            return fail(position.error());
        return [position = *position](const Webview& webview) {
            return change_bounds(webview,
                [&](runtime::LogicalRect& bounds, double scale) { bounds.position = position.to_logical(scale); });
        };
    }

    // The default set in its own order.
    constexpr CommandSpec webview_commands[] = {
        pool_command("get_all_webviews", get_all_webviews, Grant::Default),
        pool_command("webview_position", webview_query<webview_position>, Grant::Default),
        pool_command("webview_size", webview_query<webview_size>, Grant::Default),
        // Left out of this build.
        unhandled_command("internal_toggle_devtools", Grant::Default),

        pool_command("webview_show", webview_query<webview_show>, Grant::Explicit),
        pool_command("webview_hide", webview_query<webview_hide>, Grant::Explicit),
        pool_command("webview_close", webview_query<webview_close>, Grant::Explicit),
        pool_command("set_webview_focus", webview_query<set_webview_focus>, Grant::Explicit),
        pool_command("set_webview_zoom", webview_command<set_webview_zoom>, Grant::Explicit),
        pool_command("set_webview_auto_resize", webview_command<set_webview_auto_resize>, Grant::Explicit),
        pool_command("set_webview_background_color", webview_command<set_webview_background_color>, Grant::Explicit),
        pool_command("set_webview_size", webview_command<set_webview_size>, Grant::Explicit),
        pool_command("set_webview_position", webview_command<set_webview_position>, Grant::Explicit),

        // No platform operation here for these; the grants refuse them anyway.
        plain_command("print", answer_refused, Grant::Explicit),
        plain_command("reparent", answer_refused, Grant::Explicit),
        plain_command("create_webview", answer_refused, Grant::Explicit),
        plain_command("create_webview_window", answer_refused, Grant::Explicit),
        plain_command("clear_all_browsing_data", answer_refused, Grant::Explicit),
    };

}

// Unlike PathPlugin, this constructor has no failure path for its page script.
WebviewPlugin::WebviewPlugin()
    : CommandPlugin("webview", webview_commands)
{
    set_script(ipc::webview_plugin_script());
}

std::span<const CommandSpec> WebviewPlugin::commands() { return webview_commands; }

}
