// The window command family.
#include "plugins/window/window_plugin.hpp"

#include "base/json_reader.hpp"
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
        // A label that is present but empty counts as absent, so `label: ""` and no label both
        // resolve to the caller's own window through its web view's window label.
        std::optional<Window> window;
        if (label && !label->empty())
            window = manager.window(*label);
        else if (caller)
            window = manager.window(caller->window_label());
        // Reached when a label names no window, when there is no caller and no label, or when the
        // caller's window label no longer resolves; each gives the same window_not_found error.
        if (!window)
            return fail(Error::window_not_found());
        // The found window is moved out of the optional into the Result rather than copied.
        return std::move(*window);
    }


    // A double click on a drag region: a window the user cannot resize stays as it is; otherwise
    // a maximized window is restored, and any other is maximized if it may be.
    Result<OrderedJson> toggle_maximize_on_double_click(const Window& window)
    {
        // Every flag read can fail on its own; a failed read becomes the command's error instead
        // of being taken as false, so a window in an unknown state is never toggled.
        auto const& dispatcher = window.dispatcher();
        auto const resizable = dispatcher.flag(WindowFlag::Resizable);
        if (!resizable)
            return fail(resizable.error());
        // Resizable is tested before Maximized, so a window that is maximized but not resizable
        // also stays as it is and the answer is null.
        if (!*resizable)
            return OrderedJson(nullptr);
        auto const maximized = dispatcher.flag(WindowFlag::Maximized);
        if (!maximized)
            return fail(maximized.error());
        // Restoring does not consult Maximizable: a resizable, maximized window that may not be
        // maximized is still restored.
        if (*maximized)
            return done(dispatcher.set_flag(WindowFlag::Maximized, false));
        auto const maximizable = dispatcher.flag(WindowFlag::Maximizable);
        if (!maximizable)
            return fail(maximizable.error());
        // Trace: resizable true, maximized false, maximizable false gives a null answer and no
        // change; with maximizable true the same window is maximized.
        if (!*maximizable)
            return OrderedJson(nullptr);
        return done(dispatcher.set_flag(WindowFlag::Maximized, true));
    }

    using WindowWork = TargetWork<Window>;

    // A command on the window the call addresses.
    template <TargetWorkReader<Window> Read>
    constexpr PoolHandler window_command = target_command<Window, select_window, Read>;

    // A command without arguments of its own.
    template <Result<OrderedJson> (*Work)(const Window&)>
    constexpr PoolHandler window_query = window_command<no_arguments<Window, Work>>;

    // Each query below asks the window's dispatcher for one value and hands it to to_json with the
    // matching converter (size_json, position_json, or a lambda for plain values), so the JSON
    // shape lives in those converters and not here.
    Result<OrderedJson> inner_size(const Window& window)
    {
        return to_json(window.dispatcher().inner_size(), size_json);
    }
    Result<OrderedJson> outer_size(const Window& window)
    {
        return to_json(window.dispatcher().outer_size(), size_json);
    }

    Result<OrderedJson> inner_position(const Window& window)
    {
        return to_json(window.dispatcher().inner_position(), position_json);
    }

    Result<OrderedJson> outer_position(const Window& window)
    {
        return to_json(window.dispatcher().outer_position(), position_json);
    }

    // The scale factor is answered as a bare JSON number.
    Result<OrderedJson> scale_factor(const Window& window)
    {
        return to_json(window.dispatcher().scale_factor(), [](double scale) { return OrderedJson(scale); });
    }

    // is_fullscreen, is_minimized, ...
    template <WindowFlag Flag> Result<OrderedJson> is_flag(const Window& window)
    {
        // One instance per flag is made by the command table, so `is_fullscreen` and `is_focused`
        // share this body and differ only in the template argument.
        return to_json(window.dispatcher().flag(Flag), [](bool on) { return OrderedJson(on); });
    }

    Result<OrderedJson> title(const Window& window)
    {
        return to_json(window.dispatcher().title(), [](const std::string& text) { return OrderedJson(text); });
    }

    // The theme is answered by name through theme_name, not as the enum's number.
    Result<OrderedJson> theme(const Window& window)
    {
        return to_json(
            window.dispatcher().theme(), [](runtime::Theme value) { return OrderedJson(theme_name(value)); });
    }

    // A named function, not a lambda, so the current-monitor, primary-monitor and point queries
    // share one converter; an empty optional is passed to monitor_json as it is.
    OrderedJson monitor_answer(const std::optional<runtime::Monitor>& monitor) { return monitor_json(monitor); }

    Result<OrderedJson> current_monitor(const Window& window)
    {
        return to_json(window.dispatcher().current_monitor(), monitor_answer);
    }

    Result<OrderedJson> primary_monitor(const Window& window)
    {
        return to_json(window.dispatcher().primary_monitor(), monitor_answer);
    }

    Result<OrderedJson> available_monitors(const Window& window)
    {
        return to_json(window.dispatcher().available_monitors(), monitors_json);
    }

    // A reader with arguments: it only parses, and returns the work as a lambda that runs later
    // against the selected window, so a missing or non-numeric `x` or `y` fails before any window
    // is touched.
    Result<WindowWork> monitor_from_point(const ipc::CommandArg& args)
    {
        auto const x = args.required<double>("x");
        if (!x)
            return fail(x.error());
        auto const y = args.required<double>("y");
        if (!y)
            return fail(y.error());
        // The point is captured by value because the lambda outlives this call; the coordinates
        // are used as a physical point with no scale conversion.
        return [point = runtime::PhysicalPoint { *x, *y }](const Window& window) {
            return to_json(window.dispatcher().monitor_from_point(point), monitor_answer);
        };
    }

    // The cursor is the desktop's, not the window's: the label is checked, then ignored.
    Result<OrderedJson> cursor_position(const Window& window)
    {
        // The runtime is reached through the window's app rather than its dispatcher, since the
        // answer does not depend on the window.
        return to_json(window.app().runtime().cursor_position(), point_json);
    }

    // This command is registered directly, not through window_command, so it reads no `label` and
    // runs even with no caller window.
    Result<PoolWork> get_all_windows(CommandPlugin& family, ipc::Invoke&)
    {
        // The app handle is captured into the pool work so that the work does not depend on the
        // plugin instance.
        return ordered_work([app = family.app()]() -> Result<OrderedJson> {
            // The labels are collected inside windows().with(...), which hands the callback the
            // whole label map; the answer is an array of labels in that map's iteration order,
            // empty when there are no windows.
            return app.manager().windows().with([](const LabelMap<Window>& windows) {
                OrderedJson labels = OrderedJson::array();
                for (auto const& [label, window] : windows)
                    labels.push_back(label);
                return labels;
            });
        });
    }

    // show, hide, maximize, ...: actions without a value.
    template <WindowFlag Flag, bool On> Result<OrderedJson> set_flag_to(const Window& window)
    {
        // Flag and value are both template arguments, so show, hide, maximize, minimize and their
        // opposites each take no arguments and differ only by instance.
        return done(window.dispatcher().set_flag(Flag, On));
    }

    Result<OrderedJson> toggle_maximize(const Window& window)
    {
        // Unlike the double-click toggle, this ignores Resizable and Maximizable; it is a read
        // followed by a separate write, so a state change between the two is not seen.
        auto const maximized = window.dispatcher().flag(WindowFlag::Maximized);
        if (!maximized)
            return fail(maximized.error());
        return done(window.dispatcher().set_flag(WindowFlag::Maximized, !*maximized));
    }

    // Close and destroy answer the dispatcher's result through done, with no arguments beyond the
    // label.
    Result<OrderedJson> close(const Window& window) { return done(window.dispatcher().close()); }
    Result<OrderedJson> destroy(const Window& window) { return done(window.dispatcher().destroy()); }

    // set_fullscreen, set_decorations, ...: a boolean `value`.
    template <WindowFlag Flag> Result<WindowWork> set_flag(const ipc::CommandArg& args)
    {
        // `value` must be present and boolean; otherwise the reader fails and no work is built.
        auto const on = args.required<bool>("value");
        if (!on)
            return fail(on.error());
        return [on = *on](const Window& window) { return done(window.dispatcher().set_flag(Flag, on)); };
    }

    Result<WindowWork> set_title(const ipc::CommandArg& args)
    {
        // The title is moved into the closure, which owns its copy until the work runs.
        auto text = args.required<std::string>("value");
        if (!text)
            return fail(text.error());
        return [text = std::move(*text)](const Window& window) { return done(window.dispatcher().set_title(text)); };
    }

    Result<WindowWork> set_theme(const ipc::CommandArg& args)
    {
        // Only the names listed here are matched by read_variant_as; `value` itself is optional.
        static constexpr json_reader::Variant<runtime::Theme> themes[]
            = { { "light", runtime::Theme::Light }, { "dark", runtime::Theme::Dark } };
        auto const value = args.optional_with<runtime::Theme>(
            "value", [](const Json& name) { return ipc::read_variant_as(name, themes); });
        if (!value)
            return fail(value.error());
        return [value = *value](const Window& window) { return done(window.dispatcher().set_theme(value)); };
    }

    Result<WindowWork> set_size(const ipc::CommandArg& args)
    {
        // The size is parsed now, but the scale factor is read when the work runs, so the
        // conversion uses the window's scale at that moment.
        auto const size = args.required_with<SizeValue>("value", read_size_value);
        if (!size)
            return fail(size.error());
        return [size = *size](const Window& window) -> Result<OrderedJson> {
            auto const scale = window.dispatcher().scale_factor();
            // A failed scale read fails the command without resizing the window.
            if (!scale)
                return fail(scale.error());
            return done(window.dispatcher().set_inner_size(size.to_logical(*scale)));
        };
    }

    Result<WindowWork> set_position(const ipc::CommandArg& args)
    {
        // Parsed like the size; here the converted value moves the window's outer position.
        auto const position = args.required_with<PositionValue>("value", read_position_value);
        if (!position)
            return fail(position.error());
        return [position = *position](const Window& window) -> Result<OrderedJson> {
            // The scale factor is read at run time, and a failure stops the work before the window
            // is moved.
            auto const scale = window.dispatcher().scale_factor();
            if (!scale)
                return fail(scale.error());
            return done(window.dispatcher().set_outer_position(position.to_logical(*scale)));
        };
    }

    Result<WindowWork> set_background_color(const ipc::CommandArg& args)
    {
        // The colour is optional, so an absent `value` is passed to set_background_color as read
        // instead of being refused.
        auto const color = args.optional_with<runtime::Color>("value", read_color);
        if (!color)
            return fail(color.error());
        return [color = *color](const Window& window) { return done(window.dispatcher().set_background_color(color)); };
    }

    // The default set grants only the read-only queries, in this order; everything that changes
    // the window needs an explicit permission.
    constexpr CommandSpec window_commands[] = {
        pool_command("get_all_windows", get_all_windows, Grant::Default),
        pool_command("scale_factor", window_query<scale_factor>, Grant::Default),
        pool_command("inner_position", window_query<inner_position>, Grant::Default),
        pool_command("outer_position", window_query<outer_position>, Grant::Default),
        pool_command("inner_size", window_query<inner_size>, Grant::Default),
        pool_command("outer_size", window_query<outer_size>, Grant::Default),
        pool_command("is_fullscreen", window_query<is_flag<WindowFlag::Fullscreen>>, Grant::Default),
        pool_command("is_minimized", window_query<is_flag<WindowFlag::Minimized>>, Grant::Default),
        pool_command("is_maximized", window_query<is_flag<WindowFlag::Maximized>>, Grant::Default),
        pool_command("is_focused", window_query<is_flag<WindowFlag::Focused>>, Grant::Default),
        pool_command("is_decorated", window_query<is_flag<WindowFlag::Decorated>>, Grant::Default),
        pool_command("is_resizable", window_query<is_flag<WindowFlag::Resizable>>, Grant::Default),
        pool_command("is_maximizable", window_query<is_flag<WindowFlag::Maximizable>>, Grant::Default),
        pool_command("is_minimizable", window_query<is_flag<WindowFlag::Minimizable>>, Grant::Default),
        pool_command("is_closable", window_query<is_flag<WindowFlag::Closable>>, Grant::Default),
        pool_command("is_visible", window_query<is_flag<WindowFlag::Visible>>, Grant::Default),
        pool_command("is_enabled", window_query<is_flag<WindowFlag::Enabled>>, Grant::Default),
        pool_command("title", window_query<title>, Grant::Default),
        pool_command("current_monitor", window_query<current_monitor>, Grant::Default),
        pool_command("primary_monitor", window_query<primary_monitor>, Grant::Default),
        pool_command("monitor_from_point", window_command<monitor_from_point>, Grant::Default),
        pool_command("available_monitors", window_query<available_monitors>, Grant::Default),
        pool_command("cursor_position", window_query<cursor_position>, Grant::Default),
        pool_command("theme", window_query<theme>, Grant::Default),
        pool_command("is_always_on_top", window_query<is_flag<WindowFlag::AlwaysOnTop>>, Grant::Default),
        // No meaning on this platform.
        unhandled_command("activity_name", Grant::Default),
        unhandled_command("scene_identifier", Grant::Default),
        pool_command("internal_toggle_maximize", window_query<toggle_maximize_on_double_click>, Grant::Default),

        pool_command("show", window_query<set_flag_to<WindowFlag::Visible, true>>, Grant::Explicit),
        pool_command("hide", window_query<set_flag_to<WindowFlag::Visible, false>>, Grant::Explicit),
        pool_command("maximize", window_query<set_flag_to<WindowFlag::Maximized, true>>, Grant::Explicit),
        pool_command("unmaximize", window_query<set_flag_to<WindowFlag::Maximized, false>>, Grant::Explicit),
        pool_command("minimize", window_query<set_flag_to<WindowFlag::Minimized, true>>, Grant::Explicit),
        pool_command("unminimize", window_query<set_flag_to<WindowFlag::Minimized, false>>, Grant::Explicit),
        pool_command("set_focus", window_query<set_flag_to<WindowFlag::Focused, true>>, Grant::Explicit),
        pool_command("toggle_maximize", window_query<toggle_maximize>, Grant::Explicit),
        pool_command("close", window_query<close>, Grant::Explicit),
        pool_command("destroy", window_query<destroy>, Grant::Explicit),
        pool_command("set_fullscreen", window_command<set_flag<WindowFlag::Fullscreen>>, Grant::Explicit),
        pool_command("set_decorations", window_command<set_flag<WindowFlag::Decorated>>, Grant::Explicit),
        pool_command("set_resizable", window_command<set_flag<WindowFlag::Resizable>>, Grant::Explicit),
        pool_command("set_maximizable", window_command<set_flag<WindowFlag::Maximizable>>, Grant::Explicit),
        pool_command("set_minimizable", window_command<set_flag<WindowFlag::Minimizable>>, Grant::Explicit),
        pool_command("set_closable", window_command<set_flag<WindowFlag::Closable>>, Grant::Explicit),
        pool_command("set_enabled", window_command<set_flag<WindowFlag::Enabled>>, Grant::Explicit),
        pool_command("set_always_on_top", window_command<set_flag<WindowFlag::AlwaysOnTop>>, Grant::Explicit),
        pool_command("set_always_on_bottom", window_command<set_flag<WindowFlag::AlwaysOnBottom>>, Grant::Explicit),
        pool_command("set_visible_on_all_workspaces", window_command<set_flag<WindowFlag::VisibleOnAllWorkspaces>>,
            Grant::Explicit),
        pool_command("set_content_protected", window_command<set_flag<WindowFlag::ContentProtected>>, Grant::Explicit),
        pool_command("set_title", window_command<set_title>, Grant::Explicit),
        pool_command("set_theme", window_command<set_theme>, Grant::Explicit),
        pool_command("set_size", window_command<set_size>, Grant::Explicit),
        pool_command("set_position", window_command<set_position>, Grant::Explicit),
        pool_command("set_background_color", window_command<set_background_color>, Grant::Explicit),

        // The window shell here has no operation for these; the grants refuse them anyway.
        plain_command("create", answer_refused, Grant::Explicit),
        plain_command("center", answer_refused, Grant::Explicit),
        plain_command("set_icon", answer_refused, Grant::Explicit),
        plain_command("set_shadow", answer_refused, Grant::Explicit),
        plain_command("set_effects", answer_refused, Grant::Explicit),
        plain_command("set_min_size", answer_refused, Grant::Explicit),
        plain_command("set_max_size", answer_refused, Grant::Explicit),
        plain_command("set_focusable", answer_refused, Grant::Explicit),
        plain_command("start_dragging", answer_refused, Grant::Explicit),
        plain_command("set_cursor_grab", answer_refused, Grant::Explicit),
        plain_command("set_cursor_icon", answer_refused, Grant::Explicit),
        plain_command("set_badge_count", answer_refused, Grant::Explicit),
        plain_command("set_badge_label", answer_refused, Grant::Explicit),
        plain_command("set_skip_taskbar", answer_refused, Grant::Explicit),
        plain_command("set_progress_bar", answer_refused, Grant::Explicit),
        plain_command("set_cursor_visible", answer_refused, Grant::Explicit),
        plain_command("set_cursor_position", answer_refused, Grant::Explicit),
        plain_command("set_title_bar_style", answer_refused, Grant::Explicit),
        plain_command("set_size_constraints", answer_refused, Grant::Explicit),
        plain_command("set_simple_fullscreen", answer_refused, Grant::Explicit),
        plain_command("start_resize_dragging", answer_refused, Grant::Explicit),
        plain_command("request_user_attention", answer_refused, Grant::Explicit),
        plain_command("set_ignore_cursor_events", answer_refused, Grant::Explicit),
        // Not even a refusal here: the dispatcher answers it as an unknown command.
        unhandled_command("set_overlay_icon", Grant::Explicit),
    };

}

// Registers the family under "window" with the same table that commands() exposes, so the
// permission manifest and the dispatch see one list.
WindowPlugin::WindowPlugin()
    : CommandPlugin("window", window_commands)
{
}

// The page script is rendered first, so an OS name with no script yields an error and no plugin at
// all.
Result<std::unique_ptr<WindowPlugin>> WindowPlugin::create(std::string_view os_name)
{
    auto script = ipc::window_plugin_script(os_name);
    if (!script)
        return fail(script.error());
    // Built with new because the constructor is private and std::make_unique could not reach it.
    std::unique_ptr<WindowPlugin> plugin(new WindowPlugin());
    // The script is attached before the plugin is handed out, so no holder sees it without one.
    plugin->set_script(std::move(*script));
    return plugin;
}

// The same static array the constructor registers, so any entry added to the table reaches both
// the dispatch and the manifest.
std::span<const CommandSpec> WindowPlugin::commands() { return window_commands; }

}
