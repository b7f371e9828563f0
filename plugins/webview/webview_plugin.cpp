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
        if (label && !label->empty()) {
            auto webview = manager.webview(*label);
            if (!webview)
                return fail(Error::webview_not_found());
            return std::move(*webview);
        }
        if (!caller)
            return fail(Error::webview_not_found());
        return *caller;
    }

    template <typename T, typename Convert> Result<OrderedJson> to_json(Result<T> result, Convert convert)
    {
        if (!result)
            return fail(result.error());
        return convert(*result);
    }

    Result<OrderedJson> done(Result<void> result)
    {
        if (!result)
            return fail(result.error());
        return OrderedJson(nullptr);
    }

    // The scale factor of the window now holding the web view, to turn physical setter values
    // into the logical bounds the platform takes.
    Result<double> window_scale_factor(const Webview& webview)
    {
        auto const window = webview.app().manager().window(webview.window_label());
        if (!window)
            return fail(Error::window_not_found());
        return window->dispatcher().scale_factor();
    }

    // Changes part of the bounds: the rest is read back first.
    template <typename Change> Result<OrderedJson> change_bounds(const Webview& webview, Change change)
    {
        auto const scale = window_scale_factor(webview);
        if (!scale)
            return fail(scale.error());
        auto bounds = webview.dispatcher().bounds();
        if (!bounds)
            return fail(bounds.error());
        change(*bounds, *scale);
        return done(webview.dispatcher().set_bounds(*bounds));
    }

    template <typename T, typename Apply> WebviewPlugin::WorkReader value_setter(Apply apply)
    {
        return [apply](const ipc::CommandArg& args) -> Result<WebviewPlugin::WebviewWork> {
            auto value = args.required<T>("value");
            if (!value)
                return fail(value.error());
            return [apply, value = std::move(*value)](const Webview& webview) { return done(apply(webview, value)); };
        };
    }

}

WebviewPlugin::WebviewPlugin()
    : CommandPlugin("webview")
{
    set_script(ipc::webview_plugin_script());

    add_command("get_all_webviews", [this](ipc::Invoke& invoke) {
        spawn_ordered_command(invoke, [app = app()]() -> Result<OrderedJson> {
            // Copied out first: a web view's window label has a lock of its own, which is not
            // taken under the web view table's.
            auto const webviews = app.manager().webviews().with([](const LabelMap<Webview>& table) {
                std::vector<Webview> copies;
                for (auto const& [label, webview] : table)
                    copies.push_back(webview);
                return copies;
            });
            OrderedJson refs = OrderedJson::array();
            for (auto const& webview : webviews) {
                OrderedJson ref = OrderedJson::object();
                ref["window_label"] = webview.window_label();
                ref["label"] = webview.label();
                refs.push_back(std::move(ref));
            }
            return refs;
        });
    });
    add_webview_query("webview_position",
        [](const Webview& webview) { return to_json(webview.dispatcher().position(), position_json); });
    add_webview_query(
        "webview_size", [](const Webview& webview) { return to_json(webview.dispatcher().size(), size_json); });

    add_webview_query(
        "webview_show", [](const Webview& webview) { return done(webview.dispatcher().set_visible(true)); });
    add_webview_query(
        "webview_hide", [](const Webview& webview) { return done(webview.dispatcher().set_visible(false)); });
    add_webview_query("webview_close", [](const Webview& webview) { return done(webview.dispatcher().close()); });
    add_webview_query(
        "set_webview_focus", [](const Webview& webview) { return done(webview.dispatcher().set_focus()); });
    add_webview_command("set_webview_zoom", value_setter<double>([](const Webview& webview, double factor) {
        return webview.dispatcher().set_zoom(factor);
    }));
    add_webview_command("set_webview_auto_resize",
        value_setter<bool>([](const Webview& webview, bool on) { return webview.dispatcher().set_auto_resize(on); }));
    add_webview_command("set_webview_background_color", [](const ipc::CommandArg& args) -> Result<WebviewWork> {
        auto const color = args.optional_with<runtime::Color>("value", read_color);
        if (!color)
            return fail(color.error());
        return
            [color = *color](const Webview& webview) { return done(webview.dispatcher().set_background_color(color)); };
    });
    add_webview_command("set_webview_size", [](const ipc::CommandArg& args) -> Result<WebviewWork> {
        auto const size = args.required_with<SizeValue>("value", read_size_value);
        if (!size)
            return fail(size.error());
        return [size = *size](const Webview& webview) {
            return change_bounds(
                webview, [&](runtime::LogicalRect& bounds, double scale) { bounds.size = size.to_logical(scale); });
        };
    });
    add_webview_command("set_webview_position", [](const ipc::CommandArg& args) -> Result<WebviewWork> {
        auto const position = args.required_with<PositionValue>("value", read_position_value);
        if (!position)
            return fail(position.error());
        return [position = *position](const Webview& webview) {
            return change_bounds(webview,
                [&](runtime::LogicalRect& bounds, double scale) { bounds.position = position.to_logical(scale); });
        };
    });

    // No platform operation here for these; the grants refuse them anyway.
    for (std::string_view name :
        { "print", "reparent", "create_webview", "create_webview_window", "clear_all_browsing_data" })
        add_command(std::string(name), [](ipc::Invoke& invoke) { answer_refused(invoke); });
}

void WebviewPlugin::add_webview_command(std::string name, WorkReader reader)
{
    add_command(std::move(name), [this, reader = std::move(reader)](ipc::Invoke& invoke) {
        auto const args = arguments(invoke);
        auto label = args.optional<std::string>("label");
        if (!label)
            return invoke.resolver.invoke_error(label.error());
        auto work = reader(args);
        if (!work)
            return invoke.resolver.invoke_error(work.error());
        spawn_ordered_command(invoke,
            [app = app(), caller = invoke.message.webview, label = std::move(*label),
                work = std::move(*work)]() -> Result<OrderedJson> {
                auto const webview = select_webview(app.manager(), caller, label);
                if (!webview)
                    return fail(webview.error());
                return work(*webview);
            });
    });
}

void WebviewPlugin::add_webview_query(std::string name, WebviewWork work)
{
    add_webview_command(
        std::move(name), [work = std::move(work)](const ipc::CommandArg&) -> Result<WebviewWork> { return work; });
}

}
