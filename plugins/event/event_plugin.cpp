/*
 * Serves the four commands of the `event` family (listen, unlisten, emit, emit_to), each run
 * through the task pool. Every handler first reads its arguments from the invoke and answers with
 * the first error it meets. It then gives answer_with a closure that owns copies of what it needs,
 * so the closure never refers back to the invoke. listen goes through the calling web view, while
 * unlisten and both emits go through the application manager. create renders the page script
 * before it builds the plugin, so a plugin never exists without its script.
 */
#include "plugins/event/event_plugin.hpp"

#include "core/app_manager.hpp"
#include "core/emitter.hpp"
#include "core/webview.hpp"
#include "ipc/bridge_scripts.hpp"

namespace corvane::event {

namespace {

    // The key is passed in, but every command here uses "event"; parsing and validation are
    // EventName::read's.
    Result<EventName> read_event_name(const ipc::CommandArg& args, std::string_view key)
    {
        return args.required_with<EventName>(key, [](const Json& value) { return EventName::read(value); });
    }

    Result<EventTarget> read_target(const ipc::CommandArg& args)
    {
        return args.required_with<EventTarget>("target", [](const Json& value) { return read_event_target(value); });
    }

    // Checks run in a fixed order (event, target, handler, then web view), so a call with several
    // bad arguments reports the first. The web view and page are captured by value for the pool
    // closure; the answer is the listener id from listen_js as a JSON number.
    Result<PoolWork> event_listen(CommandPlugin&, ipc::Invoke& invoke)
    {
        auto const args = arguments(invoke);
        auto event = read_event_name(args, "event");
        if (!event)
            return fail(event.error());
        auto target = read_target(args);
        if (!target)
            return fail(target.error());
        auto handler = args.required<std::uint32_t>("handler");
        if (!handler)
            return fail(handler.error());
        if (!invoke.message.webview)
            return fail(Error::webview_not_found());

        return answer_with([webview = invoke.message.webview, page = invoke.message.page, event = std::move(*event),
                               target = std::move(*target), handler = *handler]() -> Result<Json> {
            auto id = listen_js(*webview, page, event, target, handler);
            if (!id)
                return fail(id.error());
            return Json(*id);
        });
    }

    // Needs no web view: the listener is removed from the application manager's registry by event
    // name text and id, and the answer is null.
    Result<PoolWork> event_unlisten(CommandPlugin& family, ipc::Invoke& invoke)
    {
        auto const args = arguments(invoke);
        auto event = read_event_name(args, "event");
        if (!event)
            return fail(event.error());
        auto id = args.required<EventId>("eventId");
        if (!id)
            return fail(id.error());

        return answer_with([app = family.app(), event = std::move(*event), id = *id]() -> Result<Json> {
            app.manager().listeners().unlisten_js(event.str(), id);
            return Json(nullptr);
        });
    }

    Result<PoolWork> event_emit(CommandPlugin& family, ipc::Invoke& invoke)
    {
        auto const args = arguments(invoke);
        auto event = read_event_name(args, "event");
        if (!event)
            return fail(event.error());
        // optional fails only on a present but malformed payload; an absent one becomes null
        // through value_or.
        auto payload = args.optional<Json>("payload");
        if (!payload)
            return fail(payload.error());

        return answer_with(
            [app = family.app(), event = std::move(*event), payload = payload->value_or(nullptr)]() -> Result<Json> {
                if (auto emitted = event::emit(app.manager(), event, payload); !emitted)
                    return fail(emitted.error());
                return Json(nullptr);
            });
    }

    Result<PoolWork> event_emit_to(CommandPlugin& family, ipc::Invoke& invoke)
    {
        auto const args = arguments(invoke);
        // The target is read before the event, so when both are bad the target's error is the one
        // answered.
        auto target = read_target(args);
        if (!target)
            return fail(target.error());
        auto event = read_event_name(args, "event");
        if (!event)
            return fail(event.error());
        auto payload = args.optional<Json>("payload");
        if (!payload)
            return fail(payload.error());

        return answer_with([app = family.app(), target = std::move(*target), event = std::move(*event),
                               payload = payload->value_or(nullptr)]() -> Result<Json> {
            if (auto emitted = event::emit_to(app.manager(), target, event, payload); !emitted)
                return fail(emitted.error());
            return Json(nullptr);
        });
    }

    // The default set in its own order.
    constexpr CommandSpec event_commands[] = {
        pool_command("listen", event_listen, Grant::Default),
        pool_command("unlisten", event_unlisten, Grant::Default),
        pool_command("emit", event_emit, Grant::Default),
        pool_command("emit_to", event_emit_to, Grant::Default),
    };

}

EventPlugin::EventPlugin()
    : CommandPlugin("event", event_commands)
{
}

// The constructor is private, so make_unique cannot reach it and the plugin is built with new.
Result<std::unique_ptr<EventPlugin>> EventPlugin::create()
{
    auto script = ipc::event_plugin_script();
    if (!script)
        return fail(script.error());
    std::unique_ptr<EventPlugin> plugin(new EventPlugin());
    plugin->set_script(std::move(*script));
    return plugin;
}

// The same array the constructor registers.
std::span<const CommandSpec> EventPlugin::commands() { return event_commands; }

}
