// Event names: the text that pairs an emit with its listeners. The rule is the one window and
// web view labels follow (Unicode letters and digits, `-`, `/`, `:`, `_`; the empty name
// passes), which also keeps names safe to write between single quotes in page scripts.
// Pure functions, any thread.
#pragma once

#include "base/json.hpp"
#include "base/result.hpp"
#include "support/expected.hpp"

#include <string>
#include <string_view>

namespace corvane::event {

// The cause pages see when a command argument holds a name that breaks the rule.
constexpr std::string_view invalid_event_name_text
    = "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

bool is_valid_event_name(std::string_view name);

// A name that follows the rule. Built only by the checks below, so holding one is the proof.
class EventName {
public:
    // For native code: the illegal-event-name error names the rejected text.
    static Result<EventName> parse(std::string name);
    // For command arguments: a string that follows the rule, or the reader's cause text.
    static support::Expected<EventName> read(const Json& value);

    const std::string& str() const { return m_name; }
    operator std::string_view() const { return m_name; }

private:
    explicit EventName(std::string name)
        : m_name(std::move(name))
    {
    }

    std::string m_name;
};

}
