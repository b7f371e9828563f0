/*
 * Turns runtime window and web view events into framework events. window_event_args maps each
 * window event kind to an event name and its JSON payload text. handle_window_event first applies
 * the close-request rule, then emits the event to a filter chosen by the event's kind. The install
 * functions register listeners that hold the manager only weakly and route each event through
 * these functions. Payloads that cannot be serialized, and failed emissions, are logged at debug
 * level and dropped.
 */
#include "core/system_events.hpp"

#include "base/log.hpp"
#include "core/app_manager.hpp"
#include "core/emitter.hpp"

#include <memory>

namespace corvane::event {

namespace {

    // Payload members keep the order pages have always seen ("width" before "height"), which a
    // key-sorted object would not.
    using OrderedJson = nlohmann::ordered_json;

    OrderedJson size_json(runtime::PhysicalSize size) { return { { "width", size.width }, { "height", size.height } }; }

    OrderedJson point_json(runtime::PhysicalPoint point) { return { { "x", point.x }, { "y", point.y } }; }

    // The payload is written out to text here, and nlohmann's dump throws when a string in it is
    // not valid UTF-8, such as a dropped path with non-UTF-8 bytes. The throw is caught here, so
    // that one bad payload drops only its own event.
    std::optional<EmitArgs> args_of(std::string_view event, const OrderedJson& payload)
    {
        try {
            return EmitArgs::from_text(std::string(event), payload.dump());
        } catch (const OrderedJson::exception& exception) {
            log::debug(
                std::string("failed to serialize the payload of ") + std::string(event) + ": " + exception.what());
            return std::nullopt;
        }
    }

    // Enter and Drop carry the dropped paths and the position, Over carries only the position, and
    // Leave carries a literal null. Leave skips serialization, so it is the one drag kind that can
    // never fail.
    std::optional<EmitArgs> drag_args(const runtime::DragDropEvent& drag)
    {
        using Kind = runtime::DragDropEvent::Kind;
        switch (drag.kind) {
        case Kind::Enter:
        case Kind::Drop:
            return args_of(drag.kind == Kind::Enter ? system_event::drag_enter : system_event::drag_drop,
                { { "paths", drag.paths }, { "position", point_json(drag.position) } });
        case Kind::Over:
            return args_of(system_event::drag_over, { { "position", point_json(drag.position) } });
        case Kind::Leave:
            return EmitArgs::from_text(std::string(system_event::drag_leave), "null");
        }
        // Reached only when kind holds a value outside the four enumerators handled above.
        return std::nullopt;
    }

    EmitArgs no_payload(std::string_view event) { return EmitArgs::from_text(std::string(event), "null"); }

    template <typename... Ts> struct Overloaded : Ts... {
        using Ts::operator()...;
    };
    template <typename... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

    // A web view window (every web view of it carries the window's label, as main and its web
    // view do) is addressed by label, so page listeners of the web view hear its drags too.
    EventFilter drag_filter(AppManager& manager, std::string_view window_label)
    {
        // The window counts as a web view window unless some web view in it has a label other than
        // the window's. A window "main" holding only web view "main" gets the any-label filter,
        // and so does a window with no web views at all. A window "main" holding a web view "side"
        // gets the window-only filter.
        auto const webview_window = manager.webviews().with([&](auto& webviews) {
            for (auto const& [label, webview] : webviews) {
                if (webview.window_label() == window_label && label != window_label)
                    return false;
            }
            return true;
        });
        if (webview_window)
            return target_filter(EventTarget::any_label(std::string(window_label)));
        return window_filter(std::string(window_label));
    }

}

std::optional<EmitArgs> window_event_args(const runtime::WindowEvent& event)
{
    // Each lambda returns optional<EmitArgs>, so all branches agree on one result type, and an
    // unhandled alternative fails to compile. Moved builds its x/y object inline, with the same
    // shape point_json gives. ThemeChanged's payload is a bare JSON string.
    return std::visit(
        Overloaded {
            [](const runtime::Resized& resized) { return args_of(system_event::resize, size_json(resized.size)); },
            [](const runtime::Moved& moved) {
                return args_of(system_event::move, { { "x", moved.position.x }, { "y", moved.position.y } });
            },
            [](const runtime::CloseRequested&) { return std::optional(no_payload(system_event::close_requested)); },
            [](const runtime::Destroyed&) { return std::optional(no_payload(system_event::destroyed)); },
            [](const runtime::Focused& focused) {
                return std::optional(no_payload(focused.focused ? system_event::focus : system_event::blur));
            },
            [](const runtime::ScaleFactorChanged& changed) {
                return args_of(system_event::scale_change,
                    { { "scaleFactor", changed.scale_factor }, { "size", size_json(changed.inner_size) } });
            },
            [](const runtime::DragDrop& drag) { return drag_args(drag.event); },
            [](const runtime::ThemeChanged& changed) {
                return args_of(system_event::theme_changed, changed.theme == runtime::Theme::Dark ? "dark" : "light");
            },
        },
        event);
}

void handle_window_event(AppManager& manager, std::string_view window_label, const runtime::WindowEvent& event)
{
    // The prevent signal is sent before anything is emitted, so keeping the window open does not
    // depend on whether the emission below succeeds.
    if (auto const* close = std::get_if<runtime::CloseRequested>(&event)) {
        // A page that asked to hear its own window's close request takes over closing it.
        if (manager.listeners().has_js_listener(system_event::close_requested, window_label))
            close->prevent.send(true);
    }
    auto args = window_event_args(event);
    if (!args)
        return;
    // Drag events may reach a web view's listeners through drag_filter, while every other event
    // reaches only the window's own listeners.
    auto const filter = std::holds_alternative<runtime::DragDrop>(event) ? drag_filter(manager, window_label)
                                                                         : window_filter(std::string(window_label));
    if (auto emitted = emit_args_filter(manager, *args, filter); !emitted)
        log::debug("failed to emit " + args->event + ": " + emitted.error().text());
    // FIXME: application-level window event handlers would run here; the builder takes none yet.
}

Result<void> install_window_listener(const AppHandle& app, const Window& window)
{
    // Weak: the listener lives in the runtime's window store, and the manager must not be kept
    // alive by the runtime it outlives.
    std::weak_ptr<AppManager> weak_manager = app.shared_manager();
    // The label is copied into the listener when it is installed. Once the manager is gone, lock
    // yields null and each event is silently ignored.
    auto listener = [weak_manager, label = window.label()](const runtime::WindowEvent& event) {
        if (auto manager = weak_manager.lock())
            handle_window_event(*manager, label, event);
    };
    auto registered = window.dispatcher().on_window_event(std::move(listener));
    if (!registered)
        return fail(registered.error());
    return {};
}

Result<void> install_webview_listener(const AppHandle& app, const Webview& webview)
{
    std::weak_ptr<AppManager> weak_manager = app.shared_manager();
    // This listener handles only drag events. They are addressed to this one web view's label,
    // with no window lookup.
    auto listener = [weak_manager, label = webview.label()](const runtime::WebviewEvent& event) {
        auto manager = weak_manager.lock();
        if (!manager)
            return;
        auto const* drag = std::get_if<runtime::DragDrop>(&event);
        if (!drag)
            return;
        auto args = drag_args(drag->event);
        if (!args)
            return;
        if (auto emitted = emit_args_filter(*manager, *args, webview_filter(label)); !emitted)
            log::debug("failed to emit " + args->event + ": " + emitted.error().text());
    };
    auto registered = webview.dispatcher().on_webview_event(std::move(listener));
    if (!registered)
        return fail(registered.error());
    return {};
}

void emit_created(const AppHandle& app, std::string_view event, std::string_view label)
{
    // The empty filter sends the event to every listener, and the payload is {"label": label}.
    auto args = args_of(event, { { "label", label } });
    if (!args)
        return;
    if (auto emitted = emit_args_filter(app.manager(), *args, {}); !emitted)
        log::debug("failed to emit " + args->event + ": " + emitted.error().text());
}

}
