// What every dialect shares: the names of the expected types, the unknown variant and its lists
// of names.
#include "base/json_reader.hpp"

namespace corvane::json_reader {

std::string expected_name(const Dialect& dialect, const Expectation& expectation)
{
    using Kind = Expectation::Kind;
    // Integer and Float leave the switch and go to dialect.number, which gets the signedness and
    // width to word them its own way.
    switch (expectation.kind) {
    case Kind::Boolean:
        return std::string(dialect.boolean);
    case Kind::String:
        return std::string(dialect.string);
    case Kind::Sequence:
        return std::string(dialect.sequence);
    case Kind::Map:
        return std::string(dialect.map);
    case Kind::Integer:
    case Kind::Float:
        break;
    }
    return dialect.number(expectation);
}

std::string unknown_variant(std::string_view name, std::string_view expected)
{
    return fmt::format("unknown variant `{}`, expected {}", name, expected);
}

namespace {

    // "`a`, `b`, `c`".
    std::string quoted(std::span<const std::string_view> names)
    {
        std::string text;
        for (auto const& name : names) {
            // The separator goes only between names, so a single name gets none.
            if (!text.empty())
                text += ", ";
            text += fmt::format("`{}`", name);
        }
        return text;
    }

}

std::string one_of(std::span<const std::string_view> names)
{
    // Two names or fewer read the same in both dialects, so either_or words them.
    if (names.size() <= 2)
        return either_or(names);
    // Example: three names a, b, c give "one of `a`, `b`, `c`".
    return "one of " + quoted(names);
}

std::string either_or(std::span<const std::string_view> names)
{
    // One name gives "`a`"; an empty span gives an empty string.
    if (names.size() <= 1)
        return quoted(names);
    // Example: a, b, c give "`a`, `b` or `c`": all but the last are joined with commas, then " or
    // " and the last.
    return fmt::format("{} or `{}`", quoted(names.first(names.size() - 1)), names.back());
}

}
