// Event names, targets and their page-facing JSON forms, and which listeners an emit reaches.
#include "event/emit_args.hpp"
#include "event/event_name.hpp"
#include "event/event_target.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace corvane::event {
namespace {

    // The predicate, parse (a native string) and read (a page's JSON value) must agree on every
    // case: the empty name passes, letters and digits beyond ASCII pass, while a dot, space,
    // quote, backslash or newline fails, even at the end after valid characters.
    TEST(EventName, FollowsTheLabelRule)
    {
        struct Case {
            std::string_view name;
            bool valid;
        };
        const Case cases[] = {
            { "", true },
            { "deep-link://new-url", true },
            { "corvane://close-requested", true },
            { "a_b-c/d:e9", true },
            { "événement", true },
            { "事件", true },
            { "٣٤", true },
            { "a.b", false },
            { "a b", false },
            { "a\"b", false },
            { "a'b", false },
            { "a\\b", false },
            { "a\nb", false },
            { "a\n", false },
            { "é\n", false },
            { "事件\n", false },
            { "\xff", false },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(is_valid_event_name(c.name), c.valid);
            EXPECT_EQ(EventName::parse(std::string(c.name)).has_value(), c.valid);
            EXPECT_EQ(EventName::read(Json(std::string(c.name))).has_value(), c.valid);
        }
    }

    // The entry points word their errors differently: parse quotes the rejected name with its
    // quotes and backslash escaped, read gives one fixed sentence, and a non-string value gets a
    // type error naming that value.
    TEST(EventName, ErrorTextsAreExact)
    {
        auto const native = EventName::parse("my \"event\".\\x");
        ASSERT_FALSE(native);
        EXPECT_EQ(native.error().text(),
            R"(only alphanumeric, '-', '/', ':', '_' permitted for event names: "my \"event\".\\x")");

        auto const argument = EventName::read(Json("a.b"));
        ASSERT_FALSE(argument);
        EXPECT_EQ(argument.error(), "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");

        auto const wrong_type = EventName::read(Json(3));
        ASSERT_FALSE(wrong_type);
        EXPECT_EQ(wrong_type.error(), "invalid type: integer `3`, expected a string");
    }

    // Each target must serialise to exactly this text, "kind" before "label" and the label escaped
    // as a JSON string, and read back to an equal target.
    TEST(EventTarget, JsonFormRoundTrips)
    {
        struct Case {
            EventTarget target;
            std::string_view json;
        };
        const Case cases[] = {
            { EventTarget::any(), R"({"kind":"Any"})" },
            { EventTarget::any_label("main"), R"({"kind":"AnyLabel","label":"main"})" },
            { EventTarget::app(), R"({"kind":"App"})" },
            { EventTarget::window("main"), R"({"kind":"Window","label":"main"})" },
            { EventTarget::webview("a\"b"), R"({"kind":"Webview","label":"a\"b"})" },
            { EventTarget::webview_window("ünï"), R"({"kind":"WebviewWindow","label":"ünï"})" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.json);
            auto const text = to_json_text(c.target);
            ASSERT_TRUE(text);
            EXPECT_EQ(*text, c.json);
            auto const read = read_event_target(Json::parse(c.json));
            ASSERT_TRUE(read) << read.error();
            EXPECT_EQ(*read, c.target);
        }
        // For this label to_json_text answers nothing instead of text.
        EXPECT_FALSE(to_json_text(EventTarget::window("\xff")));
    }

    // Malformed forms fail with the reader's own message: an unknown kind lists every accepted
    // kind, a missing field is named, a wrongly typed value is named with its type, and a bare
    // string is rejected as not the tagged object form.
    TEST(EventTarget, ReadingErrorsAreTheReadersMessages)
    {
        struct Case {
            std::string_view json;
            std::string_view error;
        };
        const Case cases[] = {
            { R"({"kind":"Windows","label":"main"})",
                "unknown variant `Windows`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, "
                "`WebviewWindow`" },
            { R"({"kind":"Window"})", "missing field `label`" },
            { R"({"label":"main"})", "missing field `kind`" },
            { R"({"kind":"Window","label":1})", "invalid type: integer `1`, expected a string" },
            { R"({"kind":true})", "invalid type: boolean `true`, expected variant identifier" },
            { R"("Any")", "invalid type: string \"Any\", expected adjacently tagged enum EventTarget" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.json);
            auto const read = read_event_target(Json::parse(c.json));
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error(), c.error);
        }
    }

    // Rows are emit targets, each listing the listeners it reaches: an Any listener hears every
    // emit, an App emit reaches only App, an AnyLabel emit reaches every listener labelled "main",
    // a specific kind reaches that kind plus AnyLabel of the label, and labels compare
    // case-sensitively, so Window("Main") reaches only Any.
    TEST(EventTarget, MatchingTable)
    {
        // Every listener kind labelled "main", plus App, Any and a Window of another label.
        const std::vector<std::pair<std::string_view, EventTarget>> listeners {
            { "Any", EventTarget::any() },
            { "App", EventTarget::app() },
            { "AnyLabel(main)", EventTarget::any_label("main") },
            { "Window(main)", EventTarget::window("main") },
            { "Webview(main)", EventTarget::webview("main") },
            { "WebviewWindow(main)", EventTarget::webview_window("main") },
            { "Window(other)", EventTarget::window("other") },
        };
        struct Case {
            EventTarget emit;
            std::vector<std::string_view> reached;
        };
        const Case cases[] = {
            { EventTarget::any(),
                { "Any", "App", "AnyLabel(main)", "Window(main)", "Webview(main)", "WebviewWindow(main)",
                    "Window(other)" } },
            { EventTarget::app(), { "Any", "App" } },
            { EventTarget::any_label("main"),
                { "Any", "AnyLabel(main)", "Window(main)", "Webview(main)", "WebviewWindow(main)" } },
            { EventTarget::window("main"), { "Any", "AnyLabel(main)", "Window(main)" } },
            { EventTarget::webview("main"), { "Any", "AnyLabel(main)", "Webview(main)" } },
            { EventTarget::webview_window("main"), { "Any", "AnyLabel(main)", "WebviewWindow(main)" } },
            { EventTarget::window("Main"), { "Any" } },
        };
        for (auto const& c : cases) {
            // Dereferenced without a check because every target here has a plain label that
            // serialises.
            SCOPED_TRACE(*to_json_text(c.emit));
            std::vector<std::string_view> reached;
            // The filter may be empty, which lets every listener through (the `!filter` term
            // below).
            auto const filter = target_filter(c.emit);
            for (auto const& [name, listener] : listeners) {
                bool const matched = target_matches(c.emit, listener);
                // The filter form must agree (it is what emits use), with Any let through first.
                EXPECT_EQ(matched, !filter || listener.kind == EventTargetKind::Any || filter(listener)) << name;
                if (matched)
                    reached.push_back(name);
            }
            EXPECT_EQ(reached, c.reached);
        }
    }

    // window_filter takes Window and WebviewWindow of its label and webview_filter takes Webview
    // and WebviewWindow; neither takes AnyLabel nor another label.
    TEST(EventTarget, SystemEventFilters)
    {
        auto const window = window_filter("main");
        auto const webview = webview_filter("main");
        EXPECT_TRUE(window(EventTarget::window("main")));
        EXPECT_TRUE(window(EventTarget::webview_window("main")));
        EXPECT_FALSE(window(EventTarget::any_label("main")));
        EXPECT_FALSE(window(EventTarget::webview("main")));
        EXPECT_FALSE(window(EventTarget::window("other")));
        EXPECT_TRUE(webview(EventTarget::webview("main")));
        EXPECT_TRUE(webview(EventTarget::webview_window("main")));
        EXPECT_FALSE(webview(EventTarget::window("main")));
        EXPECT_FALSE(webview(EventTarget::any_label("main")));
    }

    TEST(EmitArgs, PayloadIsNormalised)
    {
        struct Case {
            std::string_view page_json;
            std::string_view delivered;
        };
        const Case cases[] = {
            { R"({ "b": 1, "a": 2 })", R"({"a":2,"b":1})" },
            { R"({"a":1,"a":2})", R"({"a":2})" },
            { R"([ 1, 1.0, 1e2, -0, 18446744073709551615, 18446744073709551616 ])",
                "[1,1.0,100.0,0,18446744073709551615,1.8446744073709552e+19]" },
            { R"({"z":{"y":null,"x":"\u00e9"}})", R"({"z":{"x":"é","y":null}})" },
            { "null", "null" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.page_json);
            auto const args = EmitArgs::from_value("e", Json::parse(c.page_json));
            ASSERT_TRUE(args);
            EXPECT_EQ(args->payload, c.delivered);
        }
        // A default EmitArgs carries the text "null", the same as an explicit null payload.
        EXPECT_EQ(EmitArgs {}.payload, "null");
        // A value that cannot be serialised makes from_value fail with a JsonError rather than
        // deliver text.
        auto const invalid = EmitArgs::from_value("e", Json("\xff"));
        ASSERT_FALSE(invalid);
        EXPECT_EQ(invalid.error().kind(), ErrorKind::JsonError);
    }

}
}
