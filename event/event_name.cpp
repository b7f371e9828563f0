/*
 * Checks event names with the label rule and wraps each name that passes in EventName, which
 * native code builds through parse and command arguments through read.
 */
#include "event/event_name.hpp"

#include "ipc/command_arg.hpp"
#include "support/name_rule.hpp"

namespace corvane::event {

bool is_valid_event_name(std::string_view name) { return support::is_valid_name(name); }

Result<EventName> EventName::parse(std::string name)
{
    if (!is_valid_event_name(name))
        return fail(Error::illegal_event_name(name));
    return EventName(std::move(name));
}

support::Expected<EventName> EventName::read(const Json& value)
{
    if (!value.is_string())
        return support::failure(ipc::invalid_type(value, "a string"));
    auto const& name = value.get_ref<const std::string&>();
    // Pages get the fixed cause text, which omits the rejected name; parse's error names it.
    if (!is_valid_event_name(name))
        return support::failure(std::string(invalid_event_name_text));
    return EventName(name);
}

}
