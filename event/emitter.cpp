/*
 * Sends one EmitArgs to page listeners and then to native listeners, through the filter the caller
 * gives. It also registers a page listener by sending its script to the web view. Only emit and
 * emit_to check the event name; emit_filter and emit_args_filter take the name as given.
 */
#include "event/emitter.hpp"

#include "core/app_manager.hpp"

#include <ranges>

namespace corvane::event {

Result<void> emit_args_filter(AppManager& manager, const EmitArgs& args, const EventFilter& filter)
{
    auto& listeners = manager.listeners();
    // Pages first, under the web view table, so no web view comes or goes mid-walk.
    auto to_pages = manager.webviews().with(
        [&](auto& webviews) { return listeners.emit_js_filter(webviews | std::views::values, args, filter); });
    if (!to_pages)
        return to_pages;
    // Native listeners run only after the page delivery succeeded; a page failure returns before
    // they are reached.
    return listeners.emit_filter(args, filter);
}

Result<void> emit_filter(AppManager& manager, std::string_view event, const Json& payload, const EventFilter& filter)
{
    auto args = EmitArgs::from_value(std::string(event), payload);
    if (!args)
        return fail(args.error());
    return emit_args_filter(manager, *args, filter);
}

Result<void> emit(AppManager& manager, std::string_view event, const Json& payload)
{
    if (!is_valid_event_name(event))
        return fail(Error::illegal_event_name(event));
    return emit_filter(manager, event, payload, {});
}

Result<void> emit_to(AppManager& manager, const EventTarget& target, std::string_view event, const Json& payload)
{
    if (!is_valid_event_name(event))
        return fail(Error::illegal_event_name(event));
    return emit_filter(manager, event, payload, target_filter(target));
}

Result<EventId> listen_js(
    const Webview& webview, const EventName& event, const EventTarget& target, std::uint32_t handler)
{
    auto& listeners = webview.app().manager().listeners();
    // The id is drawn before the script is sent, so a failed eval uses up an id that no
    // registration holds.
    auto const id = listeners.next_event_id();
    auto target_json = to_json_text(target);
    if (!target_json)
        return fail(target_json.error());
    auto script = listen_script(Listeners::listeners_object_name, event.str(), *target_json, handler, id);
    if (auto sent = webview.eval(std::move(script)); !sent)
        return fail(sent.error());
    // Recorded only after the page accepted the script, so the table names no listener whose
    // script was not sent.
    listeners.listen_js(webview.label(), event.str(), target, id);
    return id;
}

}
