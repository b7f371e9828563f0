// EventTarget: whom an emit is addressed to, or whom a listener wants to hear. Pages send and
// receive it as `{"kind":"Window","label":"main"}`; the four labelled kinds carry a window or
// web view label. Plain value, any thread.
#pragma once

#include "base/json.hpp"
#include "base/result.hpp"
#include "support/expected.hpp"

#include <compare>
#include <functional>
#include <string>
#include <string_view>

namespace corvane::event {

// The order is part of the page-facing form: kinds are named as spelled here.
enum class EventTargetKind { Any, AnyLabel, App, Window, Webview, WebviewWindow };

struct EventTarget {
    EventTargetKind kind { EventTargetKind::Any };
    // Empty for Any and App.
    std::string label {};

    static EventTarget any() { return {}; }
    static EventTarget app() { return { EventTargetKind::App, {} }; }
    static EventTarget any_label(std::string label) { return { EventTargetKind::AnyLabel, std::move(label) }; }
    static EventTarget window(std::string label) { return { EventTargetKind::Window, std::move(label) }; }
    static EventTarget webview(std::string label) { return { EventTargetKind::Webview, std::move(label) }; }
    static EventTarget webview_window(std::string label)
    {
        return { EventTargetKind::WebviewWindow, std::move(label) };
    }

    bool has_label() const;

    auto operator<=>(const EventTarget&) const = default;
    bool operator==(const EventTarget&) const = default;
};

std::string_view kind_name(EventTargetKind kind);

// `{"kind":…}` with "kind" first and "label" second, no spaces. Fails only on a label that is
// not UTF-8 (labels from native code are not checked).
Result<std::string> to_json_text(const EventTarget& target);

// The page's form. The failure is the reader's cause text (an unknown kind, a missing label,
// a value of the wrong type), ready for an invalid-args error.
support::Expected<EventTarget> read_event_target(const Json& value);

// Whether a listener registered with `listener` hears an emit addressed to `emit`. A listener
// of kind Any hears everything, and an emit to Any reaches everyone.
bool target_matches(const EventTarget& emit, const EventTarget& listener);

// Decides, by the listener's own target, whether a filtered emit reaches it. Listeners of kind
// Any are let through before the filter is asked. An empty filter lets everyone through.
using EventFilter = std::function<bool(const EventTarget& listener)>;

// Window or WebviewWindow labelled `window_label`: the listeners of one window's own events.
EventFilter window_filter(std::string window_label);
// Webview or WebviewWindow labelled `webview_label`.
EventFilter webview_filter(std::string webview_label);
// The listeners an emit to `target` reaches; empty (no filter) for Any.
EventFilter target_filter(EventTarget target);

}
