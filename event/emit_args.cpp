/*
 * Turns a JSON value into EmitArgs by writing it as compact text once, before any delivery.
 */
#include "event/emit_args.hpp"

#include "ipc/invoke.hpp"

namespace corvane::event {

Result<EmitArgs> EmitArgs::from_value(std::string event, const Json& payload)
{
    auto text = ipc::to_json_text(payload);
    if (!text)
        return fail(text.error());
    return EmitArgs { std::move(event), std::move(*text) };
}

}
