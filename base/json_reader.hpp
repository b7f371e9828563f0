// Reading JSON values as C++ types, strictly: a value of the wrong type, a number outside the
// range of its integer, or a name that is none of an enumeration's is a failure, never a
// default. The type dispatch lives here once; what the failures say is the business of a
// Dialect, since the window configuration and the command arguments word them differently and
// pages match on both.
//
// Types read directly: Json (any value), bool, the integer types (range-checked: a u32 given
// -1, 4294967296 or 1.5 fails, it never wraps), float and double, std::string, and
// std::optional (null is empty), std::vector and std::map<std::string, …> of those. Any other
// type is read by the caller's extension: `Ext::template read<T>(const Json&, const Where&)`,
// which is also what the containers use for their elements.
#pragma once

#include "base/json.hpp"
#include "support/expected.hpp"

#include <concepts>
#include <cstdint>
#include <fmt/format.h>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace corvane::json_reader {

// The type a reader wanted, for the dialect to name.
struct Expectation {
    enum class Kind { Boolean, Integer, Float, String, Sequence, Map } kind {};
    bool is_signed { false };
    std::size_t bits { 0 };
};

// The texts of one family of readers. `key` is where the value stands (empty where the
// dialect names none); `expected` is what the dialect itself said the value should be.
struct Dialect {
    // How the expected types are named; numbers by a function, since some dialects name
    // their width ("u32", "f64") and others do not ("an unsigned integer", "a number").
    std::string_view boolean;
    std::string_view string;
    std::string_view sequence;
    std::string_view map;
    std::string (*number)(const Expectation& expectation);
    std::string (*invalid_type)(std::string_view key, const Json& found, std::string_view expected);
    // A number of the right kind outside the range of the type read.
    std::string (*out_of_range)(std::string_view key, const Json& found, std::string_view expected);
    // A text that names none of an enumeration's variants.
    std::string (*unknown_variant)(std::string_view key, std::string_view name, std::span<const std::string_view> names);
    // What a variant that is not even a string should have been.
    std::string (*variant_type)(std::span<const std::string_view> names);
    // Whether elements stand under keys of their own ("effects[2]", "extra.size").
    bool keys_elements { false };
};

struct Where {
    const Dialect& dialect;
    std::string_view key {};
};

// The name `dialect` gives the type `expectation` describes.
std::string expected_name(const Dialect& dialect, const Expectation& expectation);

// "unknown variant `{name}`, expected {expected}": the one wording of a name that is none of
// the variants, whichever list follows it.
std::string unknown_variant(std::string_view name, std::string_view expected);
// The variant lists of the command arguments: "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> names);
// The variant lists of the configuration: "`a`", "`a` or `b`", "`a`, `b` or `c`".
std::string either_or(std::span<const std::string_view> names);

// One name of an enumeration and its value; a table of them reads and writes the names.
template <typename Enum> struct Variant {
    std::string_view name;
    Enum value;
};

template <typename Table> std::vector<std::string_view> variant_names(const Table& table)
{
    std::vector<std::string_view> names;
    for (auto const& variant : table)
        names.push_back(variant.name);
    return names;
}

template <typename Table>
auto find_variant(const Table& table, std::string_view name) -> std::optional<decltype(std::begin(table)->value)>
{
    for (auto const& variant : table) {
        if (variant.name == name)
            return variant.value;
    }
    return std::nullopt;
}

// A string that must be exactly one of the table's names.
template <typename Table>
auto read_variant(const Json& value, const Table& table, const Where& where)
    -> support::Expected<decltype(std::begin(table)->value)>
{
    if (!value.is_string())
        return support::failure(
            where.dialect.invalid_type(where.key, value, where.dialect.variant_type(variant_names(table))));
    auto const& text = value.get_ref<const std::string&>();
    if (auto found = find_variant(table, text))
        return *found;
    return support::failure(where.dialect.unknown_variant(where.key, text, variant_names(table)));
}

namespace detail {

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

    inline tl::unexpected<std::string> type_failure(
        const Json& value, const Where& where, const Expectation& expectation)
    {
        return support::failure(where.dialect.invalid_type(where.key, value, expected_name(where.dialect, expectation)));
    }

    inline tl::unexpected<std::string> range_failure(
        const Json& value, const Where& where, const Expectation& expectation)
    {
        return support::failure(where.dialect.out_of_range(where.key, value, expected_name(where.dialect, expectation)));
    }

}

// Reads `value` as T, in the words of `where.dialect`.
template <typename T, typename Ext> support::Expected<T> read(const Json& value, const Where& where)
{
    using namespace detail;
    using Kind = Expectation::Kind;
    if constexpr (std::same_as<T, Json>) {
        return value;
    } else if constexpr (std::same_as<T, bool>) {
        if (!value.is_boolean())
            return type_failure(value, where, Expectation { Kind::Boolean });
        return value.get<bool>();
    } else if constexpr (Integer<T>) {
        const Expectation expectation { Kind::Integer, std::is_signed_v<T>, sizeof(T) * 8 };
        if (value.is_number_unsigned()) {
            const auto number = value.get<std::uint64_t>();
            if (!std::in_range<T>(number))
                return range_failure(value, where, expectation);
            return static_cast<T>(number);
        }
        // nlohmann keeps parsed non-negative numbers unsigned, but values built in C++ may
        // hold one as signed.
        if (value.is_number_integer()) {
            const auto number = value.get<std::int64_t>();
            if (!std::in_range<T>(number))
                return range_failure(value, where, expectation);
            return static_cast<T>(number);
        }
        return type_failure(value, where, expectation);
    } else if constexpr (std::floating_point<T>) {
        const Expectation expectation { Kind::Float, true, sizeof(T) * 8 };
        if (!value.is_number())
            return type_failure(value, where, expectation);
        const double number = value.get<double>();
        if (number > static_cast<double>(std::numeric_limits<T>::max())
            || number < static_cast<double>(std::numeric_limits<T>::lowest()))
            return range_failure(value, where, expectation);
        return static_cast<T>(number);
    } else if constexpr (std::same_as<T, std::string>) {
        if (!value.is_string())
            return type_failure(value, where, Expectation { Kind::String });
        return value.get<std::string>();
    } else if constexpr (is_optional<T>::value) {
        if (value.is_null())
            return T {};
        auto inner = read<typename T::value_type, Ext>(value, where);
        if (!inner)
            return support::failure(std::move(inner.error()));
        return T { std::move(*inner) };
    } else if constexpr (is_vector<T>::value) {
        if (!value.is_array())
            return type_failure(value, where, Expectation { Kind::Sequence });
        T out;
        out.reserve(value.size());
        std::string element_key;
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (where.dialect.keys_elements)
                element_key = fmt::format("{}[{}]", where.key, i);
            auto item = read<typename T::value_type, Ext>(value[i], Where { where.dialect, element_key });
            if (!item)
                return support::failure(std::move(item.error()));
            out.push_back(std::move(*item));
        }
        return out;
    } else if constexpr (is_string_map<T>::value) {
        if (!value.is_object())
            return type_failure(value, where, Expectation { Kind::Map });
        T out;
        std::string element_key;
        for (auto const& item : value.items()) {
            if (where.dialect.keys_elements)
                element_key = fmt::format("{}.{}", where.key, item.key());
            auto element = read<typename T::mapped_type, Ext>(item.value(), Where { where.dialect, element_key });
            if (!element)
                return support::failure(std::move(element.error()));
            out.emplace(item.key(), std::move(*element));
        }
        return out;
    } else {
        return Ext::template read<T>(value, where);
    }
}

}
