/*
 * Converts event targets between the enum and the page's JSON form through one table of kind
 * spellings, so a target written by to_json_text reads back the same. It also decides which
 * listeners an emit reaches: target_matches compares two targets, target_filter wraps it, and the
 * window and webview filters test a fixed label.
 */
#include "event/event_target.hpp"

#include "base/json_reader.hpp"
#include "ipc/command_arg.hpp"

#include <fmt/format.h>

namespace corvane::event {

namespace {

    using Kind = EventTargetKind;

    constexpr json_reader::Variant<Kind> kind_names[] = {
        { "Any", Kind::Any },
        { "AnyLabel", Kind::AnyLabel },
        { "App", Kind::App },
        { "Window", Kind::Window },
        { "Webview", Kind::Webview },
        { "WebviewWindow", Kind::WebviewWindow },
    };

    // AnyLabel, Window, Webview and WebviewWindow carry a label; Any and App do not.
    bool is_labelled(Kind kind) { return kind != Kind::Any && kind != Kind::App; }

}

bool EventTarget::has_label() const { return is_labelled(kind); }

std::string_view kind_name(EventTargetKind kind)
{
    for (auto const& variant : kind_names) {
        if (variant.value == kind)
            return variant.name;
    }
    // Reached only for a value that the table does not list.
    return "Any";
}

Result<std::string> to_json_text(const EventTarget& target)
{
    // E.g. Window "main" gives {"kind":"Window","label":"main"}, while App gives {"kind":"App"},
    // since an unlabelled kind writes no label.
    auto text = fmt::format(R"({{"kind":"{}")", kind_name(target.kind));
    if (target.has_label()) {
        // The label goes through the JSON writer for its escaping; nlohmann would sort "kind"
        // first anyway, but writing the object by hand keeps that order a fact of this code.
        std::string label;
        try {
            label = Json(target.label).dump();
        } catch (const Json::exception& exception) {
            return fail(Error::json(exception.what()));
        }
        text += ",\"label\":";
        text += label;
    }
    text += '}';
    return text;
}

support::Expected<EventTarget> read_event_target(const Json& value)
{
    if (!value.is_object())
        return support::failure(ipc::invalid_type(value, "adjacently tagged enum EventTarget"));
    // Checked in order: an object, kind present, kind a string, kind known, then label for
    // labelled kinds only. A label sent with Any or App is ignored.
    auto const kind_member = value.find("kind");
    if (kind_member == value.end())
        return support::failure("missing field `kind`");
    if (!kind_member->is_string())
        return support::failure(ipc::invalid_type(*kind_member, "variant identifier"));
    auto const kind = ipc::read_variant_as(*kind_member, kind_names);
    if (!kind)
        return support::failure(kind.error());
    if (!is_labelled(*kind))
        return EventTarget { *kind, {} };

    auto const label = value.find("label");
    if (label == value.end())
        return support::failure("missing field `label`");
    if (!label->is_string())
        return support::failure(ipc::invalid_type(*label, "a string"));
    return EventTarget { *kind, label->get<std::string>() };
}

bool target_matches(const EventTarget& emit, const EventTarget& listener)
{
    // E.g. an emit to Window "main" reaches listeners of Window "main" and AnyLabel "main" but not
    // Webview "main"; an emit to AnyLabel "main" reaches every labelled listener named "main".
    if (emit.kind == Kind::Any || listener.kind == Kind::Any)
        return true;
    switch (emit.kind) {
    case Kind::Any:
        return true;
    case Kind::App:
        return listener.kind == Kind::App;
    case Kind::AnyLabel:
        return is_labelled(listener.kind) && listener.label == emit.label;
    case Kind::Window:
    case Kind::Webview:
    case Kind::WebviewWindow:
        return (listener.kind == Kind::AnyLabel || listener.kind == emit.kind) && listener.label == emit.label;
    }
    return false;
}

EventFilter window_filter(std::string window_label)
{
    // Only Window and WebviewWindow listeners with this exact label pass; an AnyLabel listener
    // does not.
    return [label = std::move(window_label)](const EventTarget& listener) {
        return (listener.kind == Kind::Window || listener.kind == Kind::WebviewWindow) && listener.label == label;
    };
}

EventFilter webview_filter(std::string webview_label)
{
    return [label = std::move(webview_label)](const EventTarget& listener) {
        return (listener.kind == Kind::Webview || listener.kind == Kind::WebviewWindow) && listener.label == label;
    };
}

EventFilter target_filter(EventTarget target)
{
    // An empty function stands for no filter, so every listener is reached.
    if (target.kind == Kind::Any)
        return {};
    return [target = std::move(target)](const EventTarget& listener) { return target_matches(target, listener); };
}

}
