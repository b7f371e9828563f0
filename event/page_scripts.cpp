#include "event/page_scripts.hpp"

#include "scripts/embedded.hpp"
#include "support/script_template.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace corvane::event {

std::string listen_script(std::string_view listeners_object_name, std::string_view event, std::string_view target_json,
    std::uint32_t handler, EventId id)
{
    // Defined rather than assigned: the table and its per-event objects are neither writable
    // nor enumerable, so the page's own code cannot replace or list them; only the per-id
    // entries are configurable, so a listener can be dropped.
    static support::ScriptTemplate const script(
        scripts::listen_event_js, { "listeners_object_name", "event", "target", "handler_id", "listener_id" });
    return script.fill(
        { listeners_object_name, event, target_json, fmt::format_int(handler).str(), fmt::format_int(id).str() });
}

std::string emit_script(std::string_view emit_function_name, const EmitArgs& args, std::span<const EventId> ids)
{
    static support::ScriptTemplate const script(
        scripts::emit_event_js, { "emit_function_name", "event", "payload", "listener_ids" });
    return script.fill({ emit_function_name, args.event, args.payload, fmt::format("{}", fmt::join(ids, ",")) });
}

}
