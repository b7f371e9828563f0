// EmitArgs: one event ready to send: its name and its payload as compact JSON text. The text
// is made once per emit and copied into every delivery, native or page. Plain value.
#pragma once

#include "base/json.hpp"
#include "base/result.hpp"

#include <string>

namespace corvane::event {

struct EmitArgs {
    std::string event;
    std::string payload { "null" };

    // The value written compactly; objects come out key-sorted (the JSON type keeps its
    // members in a sorted map), which is also how a page payload is normalised. Fails with
    // the JSON error on text that is not UTF-8.
    static Result<EmitArgs> from_value(std::string event, const Json& payload);
    // JSON text that is already serialized, used verbatim.
    static EmitArgs from_text(std::string event, std::string payload_json)
    {
        return { std::move(event), std::move(payload_json) };
    }
};

}
