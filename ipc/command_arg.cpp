// Command argument reading.
#include "ipc/command_arg.hpp"

namespace corvane::ipc {

// Wording for argument errors: numbers show their JSON dump labelled by kind, so 3.5 gives
// "floating point `3.5`" and -2 gives "integer `-2`", while containers are named by kind only. A
// discarded value reads as null.
std::string describe_json_value(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return "null";
    case Json::value_t::boolean:
        return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        // Signed and unsigned integers both read "integer".
        return fmt::format("{} `{}`", value.is_number_float() ? "floating point" : "integer", value.dump());
    case Json::value_t::string:
        // A value built in C++ may hold text that is not UTF-8; describing it must not throw.
        return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    case Json::value_t::binary:
        return "byte array";
    }
    return "unknown value";
}

// For example: "invalid type: string \"x\", expected a map".
std::string invalid_type(const Json& found, std::string_view expected)
{
    return fmt::format("invalid type: {}, expected {}", describe_json_value(found), expected);
}

// The callbacks ignore their leading string_view argument.
constinit const json_reader::Dialect argument_dialect {
    .boolean = "a boolean",
    .string = "a string",
    .sequence = "a sequence",
    .map = "a map",
    .number = [](const json_reader::Expectation& expectation) {
        const bool is_float = expectation.kind == json_reader::Expectation::Kind::Float;
        // Float wins over sign, so a signed 32-bit integer gives "i32", an unsigned 8-bit one
        // "u8", and a 64-bit float "f64".
        return fmt::format("{}{}", is_float ? 'f' : expectation.is_signed ? 'i' : 'u', expectation.bits);
    },
    .invalid_type = [](std::string_view, const Json& found, std::string_view expected) {
        return invalid_type(found, expected);
    },
    .out_of_range = [](std::string_view, const Json& found, std::string_view expected) {
        return fmt::format("invalid value: {}, expected {}", describe_json_value(found), expected);
    },
    .unknown_variant = [](std::string_view, std::string_view name, std::span<const std::string_view> names) {
        return json_reader::unknown_variant(name, json_reader::one_of(names));
    },
    .variant_type = [](std::span<const std::string_view>) { return std::string("a string"); },
    .keys_elements = false,
};

// Strips the library's bracketed tag up to "] ", so "[json.exception.type_error.302] type must be
// string, but is null" becomes "type must be string, but is null"; text without "] " stays
// unchanged.
std::string arg_detail::from_json_failure(std::string_view what)
{
    if (what.starts_with("[json.exception.")) {
        const auto end = what.find("] ");
        if (end != std::string_view::npos)
            what.remove_prefix(end + 2);
    }
    return std::string(what);
}

// A null result means absent. A bytes payload fails whatever the presence. An explicit null counts
// as absent only when the key is optional; for a required key the null itself is returned, for the
// reader to reject.
Result<const Json*> CommandArg::lookup(std::string_view key, Presence presence) const
{
    if (key.empty()) {
        if (presence == Presence::Optional)
            return nullptr;
        return fail(Error::invalid_args(key, m_command,
            fmt::format("command {} has an argument with no name with a non-optional value", m_command)));
    }
    const Json* arguments = m_body->json();
    if (!arguments) {
        return fail(Error::invalid_args(key, m_command,
            fmt::format(
                "command {} expected a value for key {} but the IPC call used a bytes payload", m_command, key)));
    }
    // Arguments that are not an object hold no keys at all.
    if (arguments->is_object()) {
        const auto found = arguments->find(key);
        if (found != arguments->end()) {
            if (found->is_null() && presence == Presence::Optional)
                return nullptr;
            return &*found;
        }
    }
    if (presence == Presence::Optional)
        return nullptr;
    return fail(Error::invalid_args(key, m_command, fmt::format("command {} missing required key {}", m_command, key)));
}

// A raw payload is returned as it is; otherwise the body is taken to hold JSON, which must be an
// array read element by element as bytes.
Result<InvokeBody::Raw> CommandArg::raw_body() const
{
    if (const auto* raw = m_body->raw())
        return *raw;
    const Json& value = *m_body->json();
    if (!value.is_array())
        return fail(Error::invalid_args("body", m_command, invalid_type(value, "a byte buffer")));
    auto bytes = read_json_as<InvokeBody::Raw>(value);
    if (!bytes)
        return fail(Error::invalid_args("body", m_command, bytes.error()));
    return std::move(*bytes);
}

}
