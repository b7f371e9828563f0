// InvokeBody: the payload of one page call, either the JSON arguments object or the raw bytes
// of a binary body. Built by the transport, read by command handlers. A plain value: one thread
// at a time.
#pragma once

// The error header before the JSON alias: an error kind named `Json` declared after the alias
// trips -Wshadow in every file that includes this header first.
#include "base/error.hpp"
#include "base/json.hpp"
#include "support/http.hpp"

#include <utility>
#include <variant>

namespace corvane::ipc {

class InvokeBody {
public:
    using Raw = support::Bytes;

    // No arguments at all reads like an empty arguments object.
    InvokeBody()
        : m_value(Json::object())
    {
    }
    explicit InvokeBody(Json json)
        : m_value(std::move(json))
    {
    }
    explicit InvokeBody(Raw raw)
        : m_value(std::move(raw))
    {
    }

    bool is_json() const { return std::holds_alternative<Json>(m_value); }
    bool is_raw() const { return std::holds_alternative<Raw>(m_value); }
    // Null when the body is of the other kind.
    const Json* json() const { return std::get_if<Json>(&m_value); }
    const Raw* raw() const { return std::get_if<Raw>(&m_value); }

    bool operator==(const InvokeBody&) const = default;

private:
    std::variant<Json, Raw> m_value;
};

}
