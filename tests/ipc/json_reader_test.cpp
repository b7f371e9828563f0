// The one JSON reader speaks two dialects: the window configuration's and the command
// arguments'. The same faults, read through each, must keep the texts each audience matches on.
#include "base/json_reader.hpp"
#include "base/window_config.hpp"
#include "ipc/command_arg.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace corvane;

namespace {

// Builds a WindowConfig from the parsed window JSON and returns the failure's text. If the config
// is built, it returns "<no failure>", so a fault that is wrongly accepted shows up as a text
// mismatch instead of a call to error() on a success.
std::string config_failure(std::string_view window_json)
{
    auto const config = WindowConfig::from_json(Json::parse(window_json));
    return config ? std::string("<no failure>") : config.error().text();
}

// Same shape as config_failure, for argument reads. Here the Expected's error is already the text,
// so it is returned as is.
template <typename T> std::string argument_failure(const support::Expected<T>& read)
{
    return read ? std::string("<no failure>") : read.error();
}

// Variant tables pair each accepted text with its enum value. The expected texts below name the
// variants in table order: `light` or `dark`, and `disabled`, `suspend`, `throttle`.
constexpr json_reader::Variant<Theme> themes[] = { { "light", Theme::Light }, { "dark", Theme::Dark } };
constexpr json_reader::Variant<BackgroundThrottlingPolicy> policies[] = {
    { "disabled", BackgroundThrottlingPolicy::Disabled },
    { "suspend", BackgroundThrottlingPolicy::Suspend },
    { "throttle", BackgroundThrottlingPolicy::Throttle },
};

}

TEST(JsonReader, BothDialectsWordTheSameFaults)
{
    // Each lambda wraps one argument read in the same signature, so a Case can hold any of them in
    // a std::function.
    auto const bytes = [](const Json& v) { return argument_failure(ipc::read_json_as<std::vector<std::uint8_t>>(v)); };
    auto const texts = [](const Json& v) { return argument_failure(ipc::read_json_as<std::vector<std::string>>(v)); };
    auto const theme = [](const Json& v) { return argument_failure(ipc::read_variant_as(v, themes)); };
    auto const policy = [](const Json& v) { return argument_failure(ipc::read_variant_as(v, policies)); };
    struct Case {
        // The fault as a window's option, and as an argument's value read as the same type.
        std::string_view window;
        // The configuration dialect's text: prefixed "JSON error: " and naming the option's path,
        // e.g. `backgroundColor[1]` or `windowEffects.effects[1]`.
        std::string_view config_text;
        std::string_view argument;
        std::function<std::string(const Json&)> read_argument;
        // The argument dialect's text: no prefix and no path, and it quotes the offending value
        // with its JSON kind, e.g. "integer `-1`, expected u8".
        std::string_view argument_text;
    };
    // The two dialects split faults differently. The configuration says "is negative" and "is out
    // of range" for -1 and 256, where the argument says "expected u8" for both. With three
    // variants the argument lists "one of" with commas, while the configuration joins the last
    // with "or".
    const Case cases[] = {
        { R"({"backgroundColor": [0, -1, 0]})", "JSON error: invalid value for `backgroundColor[1]`: -1 is negative",
            "[0, -1, 0]", bytes, "invalid value: integer `-1`, expected u8" },
        { R"({"backgroundColor": [0, 256, 0]})",
            "JSON error: invalid value for `backgroundColor[1]`: 256 is out of range", "[0, 256, 0]", bytes,
            "invalid value: integer `256`, expected u8" },
        { R"({"backgroundColor": [0, 1.5, 0]})",
            "JSON error: invalid type for `backgroundColor[1]`: expected an unsigned integer, found a number",
            "[0, 1.5, 0]", bytes, "invalid type: floating point `1.5`, expected u8" },
        { R"({"windowEffects": {"effects": ["mica", 1]}})",
            "JSON error: invalid type for `windowEffects.effects[1]`: expected a string, found a number",
            R"(["mica", 1])", texts, "invalid type: integer `1`, expected a string" },
        { R"({"windowEffects": {"effects": "mica"}})",
            "JSON error: invalid type for `windowEffects.effects`: expected an array, found a string", R"("mica")",
            texts, R"(invalid type: string "mica", expected a sequence)" },
        { R"({"theme": "blue"})",
            "JSON error: invalid value for `theme`: unknown variant `blue`, expected `light` or `dark`", R"("blue")",
            theme, "unknown variant `blue`, expected `light` or `dark`" },
        { R"({"theme": 1})", "JSON error: invalid type for `theme`: expected `light` or `dark`, found a number", "1",
            theme, "invalid type: integer `1`, expected a string" },
        { R"({"backgroundThrottling": "off"})",
            "JSON error: invalid value for `backgroundThrottling`: unknown variant `off`, expected `disabled`, "
            "`suspend` or `throttle`",
            R"("off")", policy, "unknown variant `off`, expected one of `disabled`, `suspend`, `throttle`" },
    };
    for (auto const& c : cases) {
        // The window JSON labels any failing expectation, since the argument text alone does not
        // say which case it came from.
        SCOPED_TRACE(c.window);
        EXPECT_EQ(config_failure(c.window), c.config_text);
        // The argument is the faulty value on its own, read as the same type the window option
        // expects.
        EXPECT_EQ(c.read_argument(Json::parse(c.argument)), c.argument_text);
    }
}
