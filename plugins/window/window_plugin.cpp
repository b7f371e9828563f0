// The window command family.
#include "plugins/window/window_plugin.hpp"

#include "core/app_manager.hpp"
#include "core/webview.hpp"
#include "ipc/bridge_scripts.hpp"
#include "plugins/window/dpi_value.hpp"
#include "plugins/window/ordered_answer.hpp"

#include <array>
#include <optional>
#include <utility>

namespace corvane::plugins {

namespace {

    using runtime::WindowFlag;

    // The window a call addresses: the caller's own unless `label` names another.
    Result<Window> select_window(
        AppManager& manager, const std::shared_ptr<const Webview>& caller, const std::optional<std::string>& label)
    {
        std::optional<Window> window;
        if (label && !label->empty())
            window = manager.window(*label);
        else if (caller)
            window = manager.window(caller->window_label());
        if (!window)
            return fail(Error::window_not_found());
        return std::move(*window);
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

    // A double click on a drag region: a window the user cannot resize stays as it is; otherwise
    // a maximized window is restored, and any other is maximized if it may be.
    Result<OrderedJson> toggle_maximize_on_double_click(const Window& window)
    {
        auto const& dispatcher = window.dispatcher();
        auto const resizable = dispatcher.flag(WindowFlag::Resizable);
        if (!resizable)
            return fail(resizable.error());
        if (!*resizable)
            return OrderedJson(nullptr);
        auto const maximized = dispatcher.flag(WindowFlag::Maximized);
        if (!maximized)
            return fail(maximized.error());
        if (*maximized)
            return done(dispatcher.set_flag(WindowFlag::Maximized, false));
        auto const maximizable = dispatcher.flag(WindowFlag::Maximizable);
        if (!maximizable)
            return fail(maximizable.error());
        if (!*maximizable)
            return OrderedJson(nullptr);
        return done(dispatcher.set_flag(WindowFlag::Maximized, true));
    }

    WindowPlugin::WorkReader without_arguments(WindowPlugin::WindowWork work)
    {
        return [work = std::move(work)](const ipc::CommandArg&) -> Result<WindowPlugin::WindowWork> { return work; };
    }

    // A setter taking `value`, read with `read` and handed to `apply`.
    template <typename T, typename Apply> WindowPlugin::WorkReader value_setter(Apply apply)
    {
        return [apply](const ipc::CommandArg& args) -> Result<WindowPlugin::WindowWork> {
            auto value = args.required<T>("value");
            if (!value)
                return fail(value.error());
            return [apply, value = std::move(*value)](const Window& window) { return done(apply(window, value)); };
        };
    }

    struct FlagCommand {
        std::string_view name;
        WindowFlag flag;
    };

}

WindowPlugin::WindowPlugin()
    : CommandPlugin("window")
{
    add_queries();
    add_setters();
}

Result<std::unique_ptr<WindowPlugin>> WindowPlugin::create(std::string_view os_name)
{
    auto script = ipc::window_plugin_script(os_name);
    if (!script)
        return fail(script.error());
    std::unique_ptr<WindowPlugin> plugin(new WindowPlugin());
    plugin->set_script(std::move(*script));
    return plugin;
}

void WindowPlugin::add_window_command(std::string name, WorkReader reader)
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
                auto const window = select_window(app.manager(), caller, label);
                if (!window)
                    return fail(window.error());
                return work(*window);
            });
    });
}

void WindowPlugin::add_window_query(std::string name, WindowWork work)
{
    add_window_command(std::move(name), without_arguments(std::move(work)));
}

void WindowPlugin::add_queries()
{
    add_window_query(
        "inner_size", [](const Window& window) { return to_json(window.dispatcher().inner_size(), size_json); });
    add_window_query(
        "outer_size", [](const Window& window) { return to_json(window.dispatcher().outer_size(), size_json); });
    add_window_query("inner_position",
        [](const Window& window) { return to_json(window.dispatcher().inner_position(), position_json); });
    add_window_query("outer_position",
        [](const Window& window) { return to_json(window.dispatcher().outer_position(), position_json); });
    add_window_query("scale_factor", [](const Window& window) {
        return to_json(window.dispatcher().scale_factor(), [](double scale) { return OrderedJson(scale); });
    });

    constexpr std::array flag_queries {
        FlagCommand { "is_fullscreen", WindowFlag::Fullscreen },
        FlagCommand { "is_minimized", WindowFlag::Minimized },
        FlagCommand { "is_maximized", WindowFlag::Maximized },
        FlagCommand { "is_focused", WindowFlag::Focused },
        FlagCommand { "is_decorated", WindowFlag::Decorated },
        FlagCommand { "is_resizable", WindowFlag::Resizable },
        FlagCommand { "is_maximizable", WindowFlag::Maximizable },
        FlagCommand { "is_minimizable", WindowFlag::Minimizable },
        FlagCommand { "is_closable", WindowFlag::Closable },
        FlagCommand { "is_visible", WindowFlag::Visible },
        FlagCommand { "is_enabled", WindowFlag::Enabled },
        FlagCommand { "is_always_on_top", WindowFlag::AlwaysOnTop },
    };
    for (auto const& query : flag_queries) {
        add_window_query(std::string(query.name), [flag = query.flag](const Window& window) {
            return to_json(window.dispatcher().flag(flag), [](bool on) { return OrderedJson(on); });
        });
    }

    add_window_query("title", [](const Window& window) {
        return to_json(window.dispatcher().title(), [](const std::string& title) { return OrderedJson(title); });
    });
    add_window_query("theme", [](const Window& window) {
        return to_json(
            window.dispatcher().theme(), [](runtime::Theme theme) { return OrderedJson(theme_name(theme)); });
    });
    add_window_query("current_monitor", [](const Window& window) {
        return to_json(window.dispatcher().current_monitor(),
            [](const std::optional<runtime::Monitor>& monitor) { return monitor_json(monitor); });
    });
    add_window_query("primary_monitor", [](const Window& window) {
        return to_json(window.dispatcher().primary_monitor(),
            [](const std::optional<runtime::Monitor>& monitor) { return monitor_json(monitor); });
    });
    add_window_query("available_monitors",
        [](const Window& window) { return to_json(window.dispatcher().available_monitors(), monitors_json); });
    add_window_command("monitor_from_point", [](const ipc::CommandArg& args) -> Result<WindowWork> {
        auto const x = args.required<double>("x");
        if (!x)
            return fail(x.error());
        auto const y = args.required<double>("y");
        if (!y)
            return fail(y.error());
        return [point = runtime::PhysicalPoint { *x, *y }](const Window& window) {
            return to_json(window.dispatcher().monitor_from_point(point),
                [](const std::optional<runtime::Monitor>& monitor) { return monitor_json(monitor); });
        };
    });
    // The cursor is the desktop's, not the window's: the label is checked, then ignored.
    add_window_query("cursor_position",
        [](const Window& window) { return to_json(window.app().runtime().cursor_position(), point_json); });

    add_command("get_all_windows", [this](ipc::Invoke& invoke) {
        spawn_ordered_command(invoke, [app = app()]() -> Result<OrderedJson> {
            return app.manager().windows().with([](const LabelMap<Window>& windows) {
                OrderedJson labels = OrderedJson::array();
                for (auto const& [label, window] : windows)
                    labels.push_back(label);
                return labels;
            });
        });
    });

    add_window_query("internal_toggle_maximize", toggle_maximize_on_double_click);
}

void WindowPlugin::add_setters()
{
    // Actions without a value.
    struct FlagAction {
        std::string_view name;
        WindowFlag flag;
        bool on;
    };
    constexpr std::array flag_actions {
        FlagAction { "show", WindowFlag::Visible, true },
        FlagAction { "hide", WindowFlag::Visible, false },
        FlagAction { "maximize", WindowFlag::Maximized, true },
        FlagAction { "unmaximize", WindowFlag::Maximized, false },
        FlagAction { "minimize", WindowFlag::Minimized, true },
        FlagAction { "unminimize", WindowFlag::Minimized, false },
        FlagAction { "set_focus", WindowFlag::Focused, true },
    };
    for (auto const& action : flag_actions) {
        add_window_query(std::string(action.name), [flag = action.flag, on = action.on](const Window& window) {
            return done(window.dispatcher().set_flag(flag, on));
        });
    }
    add_window_query("toggle_maximize", [](const Window& window) {
        auto const maximized = window.dispatcher().flag(WindowFlag::Maximized);
        if (!maximized)
            return Result<OrderedJson>(fail(maximized.error()));
        return done(window.dispatcher().set_flag(WindowFlag::Maximized, !*maximized));
    });
    add_window_query("close", [](const Window& window) { return done(window.dispatcher().close()); });
    add_window_query("destroy", [](const Window& window) { return done(window.dispatcher().destroy()); });

    // Boolean setters.
    constexpr std::array flag_setters {
        FlagCommand { "set_fullscreen", WindowFlag::Fullscreen },
        FlagCommand { "set_decorations", WindowFlag::Decorated },
        FlagCommand { "set_resizable", WindowFlag::Resizable },
        FlagCommand { "set_maximizable", WindowFlag::Maximizable },
        FlagCommand { "set_minimizable", WindowFlag::Minimizable },
        FlagCommand { "set_closable", WindowFlag::Closable },
        FlagCommand { "set_enabled", WindowFlag::Enabled },
        FlagCommand { "set_always_on_top", WindowFlag::AlwaysOnTop },
        FlagCommand { "set_always_on_bottom", WindowFlag::AlwaysOnBottom },
        FlagCommand { "set_visible_on_all_workspaces", WindowFlag::VisibleOnAllWorkspaces },
        FlagCommand { "set_content_protected", WindowFlag::ContentProtected },
    };
    for (auto const& setter : flag_setters) {
        add_window_command(
            std::string(setter.name), value_setter<bool>([flag = setter.flag](const Window& window, bool on) {
                return window.dispatcher().set_flag(flag, on);
            }));
    }

    add_window_command("set_title", value_setter<std::string>([](const Window& window, const std::string& title) {
        return window.dispatcher().set_title(title);
    }));
    add_window_command("set_theme", [](const ipc::CommandArg& args) -> Result<WindowWork> {
        auto const name = args.optional<std::string>("value");
        if (!name)
            return fail(name.error());
        std::optional<runtime::Theme> theme;
        if (*name == "light")
            theme = runtime::Theme::Light;
        else if (*name == "dark")
            theme = runtime::Theme::Dark;
        else if (*name)
            return fail(Error::invalid_args(
                "value", args.command(), "unknown variant `" + **name + "`, expected `light` or `dark`"));
        return [theme](const Window& window) { return done(window.dispatcher().set_theme(theme)); };
    });
    add_window_command("set_size", [](const ipc::CommandArg& args) -> Result<WindowWork> {
        auto const size = args.required_with<SizeValue>("value", read_size_value);
        if (!size)
            return fail(size.error());
        return [size = *size](const Window& window) -> Result<OrderedJson> {
            auto const scale = window.dispatcher().scale_factor();
            if (!scale)
                return fail(scale.error());
            return done(window.dispatcher().set_inner_size(size.to_logical(*scale)));
        };
    });
    add_window_command("set_position", [](const ipc::CommandArg& args) -> Result<WindowWork> {
        auto const position = args.required_with<PositionValue>("value", read_position_value);
        if (!position)
            return fail(position.error());
        return [position = *position](const Window& window) -> Result<OrderedJson> {
            auto const scale = window.dispatcher().scale_factor();
            if (!scale)
                return fail(scale.error());
            return done(window.dispatcher().set_outer_position(position.to_logical(*scale)));
        };
    });
    add_window_command("set_background_color", [](const ipc::CommandArg& args) -> Result<WindowWork> {
        auto const color = args.optional_with<runtime::Color>("value", read_color);
        if (!color)
            return fail(color.error());
        return [color = *color](const Window& window) { return done(window.dispatcher().set_background_color(color)); };
    });

    // The window shell here has no operation for these; the grants refuse them anyway.
    for (std::string_view name : { "create", "center", "set_icon", "set_shadow", "set_effects", "set_min_size",
             "set_max_size", "set_focusable", "start_dragging", "set_cursor_grab", "set_cursor_icon", "set_badge_count",
             "set_badge_label", "set_skip_taskbar", "set_progress_bar", "set_cursor_visible", "set_cursor_position",
             "set_title_bar_style", "set_size_constraints", "set_simple_fullscreen", "start_resize_dragging",
             "request_user_attention", "set_ignore_cursor_events" })
        add_command(std::string(name), [](ipc::Invoke& invoke) { answer_refused(invoke); });
}

}
