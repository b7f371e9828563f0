#include "plugins/event/event_plugin.hpp"

#include "core/app_manager.hpp"
#include "core/emitter.hpp"
#include "core/webview.hpp"
#include "ipc/bridge_scripts.hpp"

namespace corvane::event {

namespace {

    Result<EventName> read_event_name(const ipc::CommandArg& args, std::string_view key)
    {
        return args.required_with<EventName>(key, [](const Json& value) { return EventName::read(value); });
    }

    Result<EventTarget> read_target(const ipc::CommandArg& args)
    {
        return args.required_with<EventTarget>("target", [](const Json& value) { return read_event_target(value); });
    }

}

EventPlugin::EventPlugin()
    : CommandPlugin("event")
{
    add_command("listen", [this](ipc::Invoke& invoke) { listen(invoke); });
    add_command("unlisten", [this](ipc::Invoke& invoke) { unlisten(invoke); });
    add_command("emit", [this](ipc::Invoke& invoke) { emit(invoke); });
    add_command("emit_to", [this](ipc::Invoke& invoke) { emit_to(invoke); });
}

Result<std::unique_ptr<EventPlugin>> EventPlugin::create()
{
    auto script = ipc::event_plugin_script();
    if (!script)
        return fail(script.error());
    std::unique_ptr<EventPlugin> plugin(new EventPlugin());
    plugin->set_script(std::move(*script));
    return plugin;
}

void EventPlugin::listen(ipc::Invoke& invoke)
{
    auto const args = arguments(invoke);
    auto event = read_event_name(args, "event");
    if (!event)
        return invoke.resolver.invoke_error(event.error());
    auto target = read_target(args);
    if (!target)
        return invoke.resolver.invoke_error(target.error());
    auto handler = args.required<std::uint32_t>("handler");
    if (!handler)
        return invoke.resolver.invoke_error(handler.error());
    if (!invoke.message.webview)
        return invoke.resolver.invoke_error(Error::webview_not_found());

    spawn_command(invoke,
        [webview = invoke.message.webview, page = invoke.message.page, event = std::move(*event),
            target = std::move(*target), handler = *handler]() -> Result<Json> {
            auto id = listen_js(*webview, page, event, target, handler);
            if (!id)
                return fail(id.error());
            return Json(*id);
        });
}

void EventPlugin::unlisten(ipc::Invoke& invoke)
{
    auto const args = arguments(invoke);
    auto event = read_event_name(args, "event");
    if (!event)
        return invoke.resolver.invoke_error(event.error());
    auto id = args.required<EventId>("eventId");
    if (!id)
        return invoke.resolver.invoke_error(id.error());

    spawn_command(invoke, [app = app(), event = std::move(*event), id = *id]() -> Result<Json> {
        app.manager().listeners().unlisten_js(event.str(), id);
        return Json(nullptr);
    });
}

void EventPlugin::emit(ipc::Invoke& invoke)
{
    auto const args = arguments(invoke);
    auto event = read_event_name(args, "event");
    if (!event)
        return invoke.resolver.invoke_error(event.error());
    auto payload = args.optional<Json>("payload");
    if (!payload)
        return invoke.resolver.invoke_error(payload.error());

    spawn_command(
        invoke, [app = app(), event = std::move(*event), payload = payload->value_or(nullptr)]() -> Result<Json> {
            if (auto emitted = event::emit(app.manager(), event, payload); !emitted)
                return fail(emitted.error());
            return Json(nullptr);
        });
}

void EventPlugin::emit_to(ipc::Invoke& invoke)
{
    auto const args = arguments(invoke);
    auto target = read_target(args);
    if (!target)
        return invoke.resolver.invoke_error(target.error());
    auto event = read_event_name(args, "event");
    if (!event)
        return invoke.resolver.invoke_error(event.error());
    auto payload = args.optional<Json>("payload");
    if (!payload)
        return invoke.resolver.invoke_error(payload.error());

    spawn_command(invoke,
        [app = app(), target = std::move(*target), event = std::move(*event),
            payload = payload->value_or(nullptr)]() -> Result<Json> {
            if (auto emitted = event::emit_to(app.manager(), target, event, payload); !emitted)
                return fail(emitted.error());
            return Json(nullptr);
        });
}

}
