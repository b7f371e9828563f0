/*
 * Exercises CommandArg, which reads named arguments out of a command's InvokeBody and converts
 * each one to a requested C++ type. required fails when the key is absent, while optional turns an
 * absent key or a null into nullopt. Both forms wrap every failure as "invalid args `name` for
 * command `cmd`: reason", and the tests pin the exact wording of each reason. Types with a
 * from_json overload and caller-given readers (the _with forms) go through the same wrapping.
 * raw_body reads the whole payload as bytes, from either a raw body or a JSON array.
 */
#include "ipc/command_arg.hpp"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::ipc;

namespace {

// Parses the text into a JSON body; text that is not JSON makes Json::parse throw before any check
// runs.
InvokeBody arguments(std::string_view json_text) { return InvokeBody(Json::parse(json_text)); }

// Gives a result's failure text, or "<no failure>" on success, so successes and failures can share
// one table of expected strings.
template <typename T> std::string failure_of(const Result<T>& result)
{
    return result ? std::string("<no failure>") : result.error().text();
}

}

TEST(CommandArg, ReadsTypedArguments)
{
    const auto body = arguments(R"({"label":"main","width":800,"scale":1.5,"visible":true,"ids":[1,2],
        "offset":-3,"headers":{"a":"b"},"anything":[null]})");
    const CommandArg args("inner_size", body);
    EXPECT_EQ(args.required<std::string>("label").value(), "main");
    EXPECT_EQ(args.required<std::uint32_t>("width").value(), 800u);
    // An integer is accepted where a double is asked for.
    EXPECT_EQ(args.required<double>("width").value(), 800.0);
    EXPECT_EQ(args.required<double>("scale").value(), 1.5);
    EXPECT_TRUE(args.required<bool>("visible").value());
    // Each array element is converted on its own, here to u8.
    EXPECT_EQ(args.required<std::vector<std::uint8_t>>("ids").value(), (std::vector<std::uint8_t> { 1, 2 }));
    EXPECT_EQ(args.required<std::int32_t>("offset").value(), -3);
    EXPECT_EQ((args.required<std::map<std::string, std::string>>("headers").value()),
        (std::map<std::string, std::string> { { "a", "b" } }));
    // Reading as Json returns the value untouched.
    EXPECT_EQ(args.required<Json>("anything").value(), Json::parse("[null]"));
}

TEST(CommandArg, OptionalArgumentsMayBeMissingOrNull)
{
    const auto body = arguments(R"({"title":null,"width":5})");
    const CommandArg args("set_title", body);
    // null and an absent key both give nullopt for an optional argument; a present value of the
    // wrong type still fails.
    EXPECT_EQ(args.optional<std::string>("title").value(), std::nullopt);
    EXPECT_EQ(args.optional<std::string>("missing").value(), std::nullopt);
    EXPECT_EQ(args.optional<std::uint32_t>("width").value(), 5u);
    EXPECT_EQ(failure_of(args.optional<std::string>("width")),
        "invalid args `width` for command `set_title`: invalid type: integer `5`, expected a string");
    // A required argument given null is present, and null is the wrong shape for a string.
    EXPECT_EQ(failure_of(args.required<std::string>("title")),
        "invalid args `title` for command `set_title`: invalid type: null, expected a string");
}

TEST(CommandArg, FailureTextsAreExact)
{
    const auto json = arguments(
        R"({"a":"a","t":true,"f":1.5,"n":-1,"big":4294967296,"huge":1e300,"s":[1],"m":{},"v":[1,-1],"one":1.0})");
    // A raw-bytes payload has no keys, so even optional reading fails on it rather than giving
    // nullopt.
    const InvokeBody bytes(InvokeBody::Raw { 1, 2, 3 });
    const CommandArg args("cmd", json);
    const CommandArg raw_args("cmd", bytes);
    struct Case {
        std::string text;
        std::string_view expected;
    };
    // Reasons name the JSON kind found, its value and the wanted type. 1.0 counts as floating
    // point even though it is whole, so u32 refuses it by type, while -1 and 4294967296 are
    // refused by value. -1 fits i8 and 1e300 fits a double, so those two reads succeed.
    const Case cases[] = {
        { failure_of(args.required<std::string>("x")),
            "invalid args `x` for command `cmd`: command cmd missing required key x" },
        { failure_of(raw_args.required<std::string>("x")),
            "invalid args `x` for command `cmd`: command cmd expected a value for key x but the IPC call used a bytes "
            "payload" },
        { failure_of(raw_args.optional<std::string>("x")),
            "invalid args `x` for command `cmd`: command cmd expected a value for key x but the IPC call used a bytes "
            "payload" },
        { failure_of(args.required<std::string>("")),
            "invalid args `` for command `cmd`: command cmd has an argument with no name with a non-optional value" },
        { failure_of(args.required<std::uint32_t>("a")),
            "invalid args `a` for command `cmd`: invalid type: string \"a\", expected u32" },
        { failure_of(args.required<std::uint32_t>("t")),
            "invalid args `t` for command `cmd`: invalid type: boolean `true`, expected u32" },
        { failure_of(args.required<std::uint32_t>("f")),
            "invalid args `f` for command `cmd`: invalid type: floating point `1.5`, expected u32" },
        { failure_of(args.required<std::uint32_t>("one")),
            "invalid args `one` for command `cmd`: invalid type: floating point `1.0`, expected u32" },
        { failure_of(args.required<std::uint32_t>("n")),
            "invalid args `n` for command `cmd`: invalid value: integer `-1`, expected u32" },
        { failure_of(args.required<std::uint32_t>("big")),
            "invalid args `big` for command `cmd`: invalid value: integer `4294967296`, expected u32" },
        { failure_of(args.required<std::int8_t>("n")), "<no failure>" },
        { failure_of(args.required<std::int32_t>("big")),
            "invalid args `big` for command `cmd`: invalid value: integer `4294967296`, expected i32" },
        { failure_of(args.required<float>("huge")),
            "invalid args `huge` for command `cmd`: invalid value: floating point `1e+300`, expected f32" },
        { failure_of(args.required<double>("huge")), "<no failure>" },
        { failure_of(args.required<std::string>("s")),
            "invalid args `s` for command `cmd`: invalid type: sequence, expected a string" },
        { failure_of(args.required<bool>("m")),
            "invalid args `m` for command `cmd`: invalid type: map, expected a boolean" },
        { failure_of(args.required<std::vector<std::uint8_t>>("v")),
            "invalid args `v` for command `cmd`: invalid value: integer `-1`, expected u8" },
        { failure_of(args.required<std::vector<std::string>>("a")),
            "invalid args `a` for command `cmd`: invalid type: string \"a\", expected a sequence" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.text, c.expected);
    }
}

TEST(CommandArg, PayloadThatIsNotAnObjectHasNoKeys)
{
    // A payload that is not an object counts as having no keys: required reports the key as
    // missing, optional gives nullopt, and the payload's shape itself is never reported.
    for (const auto* text : { "null", "[1,2]", "\"text\"" }) {
        SCOPED_TRACE(text);
        const auto body = arguments(text);
        const CommandArg args("cmd", body);
        EXPECT_EQ(failure_of(args.required<Json>("0")),
            "invalid args `0` for command `cmd`: command cmd missing required key 0");
        EXPECT_EQ(args.optional<Json>("0").value(), std::nullopt);
    }
}

namespace {
struct Position {
    int x = 0;
    int y = 0;
};
// Found by argument-dependent lookup when a Position is read. at throws when a key is absent, and
// that exception's message becomes the failure reason.
void from_json(const Json& json, Position& position)
{
    json.at("x").get_to(position.x);
    json.at("y").get_to(position.y);
}
}

TEST(CommandArg, CustomTypesAndReaders)
{
    const auto body = arguments(R"({"position":{"x":1,"y":2},"bad":{"x":1},"label":"Main"})");
    const CommandArg args("set_position", body);
    const auto position = args.required<Position>("position");
    ASSERT_TRUE(position);
    EXPECT_EQ(position->y, 2);
    // nlohmann's own message, without its bracketed id.
    EXPECT_EQ(
        failure_of(args.required<Position>("bad")), "invalid args `bad` for command `set_position`: key 'y' not found");

    // A reader that accepts only the exact text "main" and reports its own failure text as the
    // reason.
    const auto lowercase_label = [](const Json& value) -> support::Expected<std::string> {
        auto text = read_json_as<std::string>(value);
        // A value that is not a string passes read_json_as's failure through unchanged.
        if (!text)
            return text;
        if (*text != "main")
            return support::failure("unknown label " + *text);
        return text;
    };
    EXPECT_EQ(failure_of(args.required_with<std::string>("label", lowercase_label)),
        "invalid args `label` for command `set_position`: unknown label Main");
    // An absent optional key gives nullopt without a failure.
    EXPECT_EQ(args.optional_with<std::string>("none", lowercase_label).value(), std::nullopt);
}

TEST(CommandArg, RawBody)
{
    const InvokeBody bytes(InvokeBody::Raw { 0, 255 });
    // raw_body accepts bytes as they are, or a JSON array whose numbers each fit in a byte.
    EXPECT_EQ(CommandArg("fetch", bytes).raw_body().value(), (InvokeBody::Raw { 0, 255 }));
    const auto array = arguments("[7,8]");
    EXPECT_EQ(CommandArg("fetch", array).raw_body().value(), (InvokeBody::Raw { 7, 8 }));
    const auto too_big = arguments("[256]");
    // This failure names the argument `body`.
    EXPECT_EQ(failure_of(CommandArg("fetch", too_big).raw_body()),
        "invalid args `body` for command `fetch`: invalid value: integer `256`, expected u8");
    const auto object = arguments("{}");
    // An object is neither bytes nor an array, so raw_body fails.
    EXPECT_FALSE(CommandArg("fetch", object).raw_body());
}

namespace corvane::ipc {
namespace {

    // Values built in C++ (not parsed from a page) may hold non-negative numbers as signed.
    TEST(CommandArgNumbers, SignedStorageIsReadByValue)
    {
        // Both values are stored as signed 64-bit integers.
        InvokeBody const body(Json { { "id", Json(std::int64_t { 12345 }) }, { "big", Json(std::int64_t { 1 } << 40) } });
        CommandArg const args("listen", body);
        // 12345 fits in u32 and is read by its value; 2^40 is too large for both i32 and u32.
        EXPECT_EQ(args.required<std::uint32_t>("id").value(), 12345u);
        EXPECT_FALSE(args.required<std::int32_t>("big").has_value());
        EXPECT_FALSE(args.required<std::uint32_t>("big").has_value());
    }

}
}
