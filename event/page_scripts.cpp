#include "event/page_scripts.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace corvane::event {

std::string listen_script(std::string_view listeners_object_name, std::string_view event, std::string_view target_json,
    std::uint32_t handler, EventId id)
{
    // Defined rather than assigned: the table and its per-event objects are neither writable
    // nor enumerable, so the page's own code cannot replace or list them; only the per-id
    // entries are configurable, so a listener can be dropped.
    return fmt::format(R"((function () {{
  if (window['{0}'] === void 0) {{
    Object.defineProperty(window, '{0}', {{ value: Object.create(null) }})
  }}
  if (window['{0}']['{1}'] === void 0) {{
    Object.defineProperty(window['{0}'], '{1}', {{ value: Object.create(null) }})
  }}
  const listener = {{ target: {2}, handlerId: {3} }}
  Object.defineProperty(window['{0}']['{1}'], '{4}', {{ value: listener, configurable: true }})
}})())",
        listeners_object_name, event, target_json, handler, id);
}

std::string emit_script(std::string_view emit_function_name, const EmitArgs& args, std::span<const EventId> ids)
{
    return fmt::format(R"((function () {{
  const deliver = window['{0}']
  if (deliver) {{
    deliver({{ event: '{1}', payload: {2} }}, [{3}])
  }}
}})())",
        emit_function_name, args.event, args.payload, fmt::join(ids, ","));
}

}
