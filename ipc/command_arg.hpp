// CommandArg: how a command handler reads its arguments from a page call's body. Each argument
// is looked up by its key in the JSON arguments object and read as a C++ type; every failure is
// an `invalid args` error naming the key and the command, in the texts pages already match on.
//
// Arguments are read by base/json_reader.hpp in the words below; any type it does not know
// goes through its nlohmann `from_json`; types that need more checking supply a reader.
//
// A CommandArg refers to the body it was made with and must not outlive it. Any thread.
#pragma once

#include "base/error.hpp" // before core/json.hpp, see invoke_body.hpp
#include "base/json.hpp"
#include "base/json_reader.hpp"
#include "base/result.hpp"
#include "ipc/invoke_body.hpp"
#include "support/expected.hpp"

#include <fmt/format.h>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::ipc {

// What a JSON value is, as argument errors name it: `null`, "boolean `true`", "integer `1`",
// "floating point `1.5`", "string \"a\"", "sequence", "map".
std::string describe_json_value(const Json& value);
// "invalid type: {found}, expected {expected}".
std::string invalid_type(const Json& found, std::string_view expected);

// The words of argument errors: "invalid type: string \"a\", expected u32", "invalid value:
// integer `-1`, expected u8", "unknown variant `x`, expected one of `a`, `b`, `c`".
extern const json_reader::Dialect argument_dialect;

namespace arg_detail {

    // The reader's message of a failed `from_json`, without nlohmann's bracketed error id.
    std::string from_json_failure(std::string_view what);

    // Types the reader does not know go through their nlohmann `from_json`.
    struct FromJson {
        template <typename T> static support::Expected<T> read(const Json& value, const json_reader::Where&)
        {
            try {
                return value.get<T>();
            } catch (const std::exception& error) {
                return support::failure(from_json_failure(error.what()));
            }
        }
    };

}

// Reads a JSON value as T; the failure is the cause text of an argument error.
template <typename T> support::Expected<T> read_json_as(const Json& value)
{
    return json_reader::read<T, arg_detail::FromJson>(value, json_reader::Where { argument_dialect });
}

// Reads a name from a table of json_reader::Variant, in the words of argument errors.
template <typename Table> auto read_variant_as(const Json& value, const Table& table)
{
    return json_reader::read_variant(value, table, json_reader::Where { argument_dialect });
}

class CommandArg {
public:
    // `command` is the command name as the handler knows it (for a plugin command, without the
    // plugin prefix).
    CommandArg(std::string command, const InvokeBody& body)
        : m_command(std::move(command))
        , m_body(&body)
    {
    }

    // The argument must be present; null counts as present and must suit T.
    template <typename T> Result<T> required(std::string_view key) const
    {
        return required_with<T>(key, [](const Json& value) { return read_json_as<T>(value); });
    }

    // Missing or null gives no value; anything else must suit T.
    template <typename T> Result<std::optional<T>> optional(std::string_view key) const
    {
        return optional_with<T>(key, [](const Json& value) { return read_json_as<T>(value); });
    }

    // With a reader of its own: `reader(const Json&)` returns support::Expected<T>, whose
    // failure text becomes the cause of the argument error.
    template <typename T, typename Reader> Result<T> required_with(std::string_view key, Reader&& reader) const
    {
        auto found = lookup(key, Presence::Required);
        if (!found)
            return fail(std::move(found.error()));
        support::Expected<T> value = reader(**found);
        if (!value)
            return fail(Error::invalid_args(key, m_command, value.error()));
        return std::move(*value);
    }

    template <typename T, typename Reader>
    Result<std::optional<T>> optional_with(std::string_view key, Reader&& reader) const
    {
        auto found = lookup(key, Presence::Optional);
        if (!found)
            return fail(std::move(found.error()));
        if (*found == nullptr)
            return std::optional<T> {};
        support::Expected<T> value = reader(**found);
        if (!value)
            return fail(Error::invalid_args(key, m_command, value.error()));
        return std::optional<T> { std::move(*value) };
    }

    // The whole body as bytes, for commands that take binary data: a raw body as it came, or a
    // JSON array of byte values (how bytes arrive when the page had to send JSON).
    Result<InvokeBody::Raw> raw_body() const;

    const std::string& command() const { return m_command; }

private:
    enum class Presence { Required, Optional };

    // The value under `key`; null for an optional argument that is missing or null.
    Result<const Json*> lookup(std::string_view key, Presence presence) const;

    std::string m_command;
    const InvokeBody* m_body;
};

}
