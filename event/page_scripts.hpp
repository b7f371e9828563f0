// The scripts the registry evaluates in a page: the listen script, which records one page
// listener in the page's listener table, and the delivery script, which hands one event to the
// page's delivery function with the ids of the listeners that should hear it. Both are single
// immediately invoked function expressions. Event names are written between single quotes
// unescaped: the name rule admits no quote, backslash or line break. Pure functions.
#pragma once

#include "event/emit_args.hpp"
#include "event/event_ids.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace corvane::event {

// `target_json` is the target's JSON text; `handler` the callback id the page made for it.
std::string listen_script(std::string_view listeners_object_name, std::string_view event, std::string_view target_json,
    std::uint32_t handler, EventId id);

// `[3,7]`, or `[]`: the delivery script is sent even when no listener of the web view matched.
std::string emit_script(std::string_view emit_function_name, const EmitArgs& args, std::span<const EventId> ids);

}
