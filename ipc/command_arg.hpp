// CommandArg: how a command handler reads its arguments from a page call's body. Each argument
// is looked up by its key in the JSON arguments object and read as a C++ type; every failure is
// an `invalid args` error naming the key and the command, in the texts pages already match on.
//
// Types read directly: Json (any value), bool, the integer types (range-checked: a u32 given
// -1, 4294967296 or 1.5 fails, it never wraps), float and double, std::string, and
// std::optional, std::vector and std::map<std::string, …> of those. Any other type goes
// through its nlohmann `from_json`; types that need more checking supply a reader.
//
// A CommandArg refers to the body it was made with and must not outlive it. Any thread.
#pragma once

#include "base/error.hpp" // before core/json.hpp, see invoke_body.hpp
#include "base/json.hpp"
#include "base/result.hpp"
#include "ipc/invoke_body.hpp"
#include "support/expected.hpp"

#include <concepts>
#include <cstdint>
#include <fmt/format.h>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace corvane::ipc {

// What a JSON value is, as argument errors name it: `null`, "boolean `true`", "integer `1`",
// "floating point `1.5`", "string \"a\"", "sequence", "map".
std::string describe_json_value(const Json& value);
// "invalid type: {found}, expected {expected}".
std::string invalid_type(const Json& found, std::string_view expected);

namespace arg_detail {

    template <typename T> struct is_optional : std::false_type {
    };
    template <typename T> struct is_optional<std::optional<T>> : std::true_type {
    };

    template <typename T> struct is_vector : std::false_type {
    };
    template <typename T> struct is_vector<std::vector<T>> : std::true_type {
    };

    template <typename T> struct is_string_map : std::false_type {
    };
    template <typename T> struct is_string_map<std::map<std::string, T>> : std::true_type {
    };

    template <typename T>
    concept Integer = std::integral<T> && !std::same_as<T, bool>;

    // The reader's message of a failed `from_json`, without nlohmann's bracketed error id.
    std::string from_json_failure(std::string_view what);

    template <typename T> std::string expected_name()
    {
        if constexpr (std::same_as<T, bool>)
            return "a boolean";
        else if constexpr (Integer<T>)
            return fmt::format("{}{}", std::is_signed_v<T> ? 'i' : 'u', sizeof(T) * 8);
        else if constexpr (std::same_as<T, float>)
            return "f32";
        else if constexpr (std::same_as<T, double>)
            return "f64";
        else if constexpr (std::same_as<T, std::string>)
            return "a string";
        else if constexpr (is_vector<T>::value)
            return "a sequence";
        else if constexpr (is_string_map<T>::value)
            return "a map";
        else if constexpr (is_optional<T>::value)
            return "option";
        else
            return "a value";
    }

}

// Reads a JSON value as T; the failure is the cause text of an argument error.
template <typename T> support::Expected<T> read_json_as(const Json& value)
{
    using namespace arg_detail;
    if constexpr (std::same_as<T, Json>) {
        return value;
    } else if constexpr (std::same_as<T, bool>) {
        if (!value.is_boolean())
            return support::failure(invalid_type(value, expected_name<T>()));
        return value.get<bool>();
    } else if constexpr (Integer<T>) {
        const auto out_of_range = [&] {
            return support::failure(
                fmt::format("invalid value: {}, expected {}", describe_json_value(value), expected_name<T>()));
        };
        if (value.is_number_unsigned()) {
            const auto number = value.get<std::uint64_t>();
            if (number > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                return out_of_range();
            return static_cast<T>(number);
        }
        if (value.is_number_integer()) {
            // nlohmann keeps non-negative numbers unsigned, so this one is negative.
            const auto number = value.get<std::int64_t>();
            if constexpr (std::is_unsigned_v<T>) {
                // Values built in C++ may hold a non-negative number as signed.
                if (number < 0 || static_cast<std::uint64_t>(number) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                    return out_of_range();
                return static_cast<T>(number);
            } else {
                if (number < static_cast<std::int64_t>(std::numeric_limits<T>::min())
                    || number > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
                    return out_of_range();
                return static_cast<T>(number);
            }
        }
        return support::failure(invalid_type(value, expected_name<T>()));
    } else if constexpr (std::floating_point<T>) {
        if (!value.is_number())
            return support::failure(invalid_type(value, expected_name<T>()));
        const double number = value.get<double>();
        if (number > static_cast<double>(std::numeric_limits<T>::max())
            || number < static_cast<double>(std::numeric_limits<T>::lowest()))
            return support::failure(
                fmt::format("invalid value: {}, expected {}", describe_json_value(value), expected_name<T>()));
        return static_cast<T>(number);
    } else if constexpr (std::same_as<T, std::string>) {
        if (!value.is_string())
            return support::failure(invalid_type(value, expected_name<T>()));
        return value.get<std::string>();
    } else if constexpr (is_optional<T>::value) {
        if (value.is_null())
            return T {};
        auto inner = read_json_as<typename T::value_type>(value);
        if (!inner)
            return support::failure(std::move(inner.error()));
        return T { std::move(*inner) };
    } else if constexpr (is_vector<T>::value) {
        if (!value.is_array())
            return support::failure(invalid_type(value, expected_name<T>()));
        T out;
        out.reserve(value.size());
        for (const auto& element : value) {
            auto item = read_json_as<typename T::value_type>(element);
            if (!item)
                return support::failure(std::move(item.error()));
            out.push_back(std::move(*item));
        }
        return out;
    } else if constexpr (is_string_map<T>::value) {
        if (!value.is_object())
            return support::failure(invalid_type(value, expected_name<T>()));
        T out;
        for (const auto& [key, element] : value.items()) {
            auto item = read_json_as<typename T::mapped_type>(element);
            if (!item)
                return support::failure(std::move(item.error()));
            out.emplace(key, std::move(*item));
        }
        return out;
    } else {
        try {
            return value.get<T>();
        } catch (const std::exception& error) {
            return support::failure(from_json_failure(error.what()));
        }
    }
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
