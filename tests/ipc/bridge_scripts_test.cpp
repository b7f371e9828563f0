/*
 * Tests how webview_initialization_scripts assembles a web view's initialization scripts and how
 * callback_script writes answers for runCallback. A Fixture holds a rendered transport with a
 * fixed key, four plugin entries (one without a script), one global script and two of the web
 * view's own, and each test changes fields of `inputs` before calling list(). The list tests check
 * page order and main-frame flags, substitution of placeholders in their fixed order, label
 * escaping in the metadata part, and that the key appears only in the transport. The callback
 * tests check when a value is wrapped in JSON.parse('...') and which texts are refused.
 */
#include "ipc/bridge_scripts.hpp"

#include <array>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace corvane::ipc;

namespace {

// The tests search every rendered script for this text, to show that only the transport carries
// the key.
constexpr std::string_view test_key = "Key.Of-Twenty+Chars!";

struct Fixture {
    std::string invoke_script;
    std::vector<PluginScript> plugins;
    std::vector<std::string> global_api_scripts;
    std::vector<InitializationScript> webview_scripts;
    WebviewScriptInputs inputs;

    Fixture()
    {
        invoke_script = render_invoke_initialization_script("linux", test_key).value();
        // deep-link has no script, so the list holds only the other three plugins, in this order.
        plugins = {
            { "notification", InitializationScript { "/*notification*/", true } },
            { "deep-link", std::nullopt },
            { "path", InitializationScript { "/*path*/", true } },
            { "frames", InitializationScript { "/*frames*/", false } },
        };
        global_api_scripts = { "/*global*/" };
        // One of the web view's own scripts is main-frame only and one is not, so both flags show
        // up in the list.
        webview_scripts = { { "/*own main*/", true }, { "/*own frames*/", false } };
        inputs = {
            .window_label = "main",
            .webview_label = "main",
            .invoke_initialization_script = invoke_script,
            .os_name = "linux",
            .plugin_scripts = plugins,
            .global_api_scripts = global_api_scripts,
            .webview_scripts = webview_scripts,
        };
    }

    std::vector<InitializationScript> list() const { return webview_initialization_scripts(inputs).value(); }
};

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}

// Expected order: four fixed parts (flag, transport, metadata, main script), plugin scripts
// wrapped in a function call, the global script, the own scripts, then zoom, for 4 + 3 + 1 + 2 + 1
// = 11 entries.
TEST(BridgeScripts, ListIsInPageOrder)
{
    Fixture fixture;
    fixture.inputs.zoom_hotkeys = true;
    const auto list = fixture.list();

    ASSERT_EQ(list.size(), 11u);
    EXPECT_TRUE(contains(list[0].script, "'isCorvane'"));
    EXPECT_EQ(list[1].script, fixture.invoke_script);
    EXPECT_TRUE(contains(list[2].script, "'metadata'"));
    EXPECT_TRUE(contains(list[3].script, "'invoke'"));
    EXPECT_EQ(list[4].script, "(function () { /*notification*/ })();");
    EXPECT_EQ(list[5].script, "(function () { /*path*/ })();");
    EXPECT_EQ(list[6].script, "(function () { /*frames*/ })();");
    EXPECT_FALSE(list[6].main_frame_only);
    EXPECT_EQ(list[7].script, "/*global*/");
    EXPECT_EQ(list[8].script, "/*own main*/");
    EXPECT_EQ(list[9].script, "/*own frames*/");
    EXPECT_FALSE(list[9].main_frame_only);
    EXPECT_TRUE(contains(list[10].script, "MIN_ZOOM_LEVEL"));
    // Indices 6 and 9 are left out because their inputs asked for all frames; every other entry
    // must be main-frame only.
    for (std::size_t i : { 0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 10u }) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(list[i].main_frame_only);
    }

    // Without zoom hotkeys the last part is dropped, leaving 10 entries.
    fixture.inputs.zoom_hotkeys = false;
    const auto without_zoom = fixture.list();
    ASSERT_EQ(without_zoom.size(), 10u);
    EXPECT_FALSE(contains(without_zoom.back().script, "MIN_ZOOM_LEVEL"));
}

// Both placeholder prefixes are searched for in the standalone plugin scripts and in the whole
// list, with zoom on so its part is included.
TEST(BridgeScripts, NoPlaceholderSurvivesRendering)
{
    Fixture fixture;
    fixture.inputs.zoom_hotkeys = true;
    std::vector<std::string> scripts { notification_plugin_script(), path_plugin_script().value(),
        event_plugin_script().value(), window_plugin_script("linux").value(), webview_plugin_script() };
    for (const auto& script : fixture.list())
        scripts.push_back(script.script);
    for (const auto& script : scripts) {
        // Only the first 120 characters are traced, which keeps failures readable for long
        // scripts.
        SCOPED_TRACE(script.substr(0, 120));
        EXPECT_FALSE(contains(script, "__TEMPLATE_"));
        EXPECT_FALSE(contains(script, "__RAW_"));
    }
}

TEST(BridgeScripts, SwitchesReachTheMainScript)
{
    Fixture fixture;
    // Entry 3 is the main script; with both switches off it has no prototype freeze and the scheme
    // is "http".
    const auto plain = fixture.list()[3].script;
    EXPECT_FALSE(contains(plain, "Object.freeze(Object.prototype)"));
    EXPECT_TRUE(contains(plain, R"(JSON.parse('"http"'))"));
    EXPECT_TRUE(contains(plain, R"(JSON.parse('"linux"'))"));
    EXPECT_TRUE(contains(plain, R"(JSON.parse('{"pattern":"brownfield"}'))"));
    EXPECT_TRUE(contains(plain, R"(JSON.parse('"__internal_unstable_listeners_function_id__"'))"));

    fixture.inputs.freeze_prototype = true;
    fixture.inputs.use_https_scheme = true;
    const auto switched = fixture.list()[3].script;
    EXPECT_TRUE(contains(switched, "Object.freeze(Object.prototype)"));
    EXPECT_TRUE(contains(switched, R"(JSON.parse('"https"'))"));
}

// Each replacement works on the result of the previous one, so text inserted early can be
// rewritten by a later placeholder, never the other way round.
TEST(BridgeScripts, PlaceholdersAreReplacedInTheirFixedOrder)
{
    // The key comes last in the transport: a key that looks like the os placeholder stays as is.
    const auto transport = render_invoke_initialization_script("linux", "__TEMPLATE_os_name__").value();
    EXPECT_TRUE(contains(transport, R"(JSON.parse('"__TEMPLATE_os_name__"'))"));

    // Freeze comes after core: a placeholder carried into the core part by the os name is filled.
    Fixture fixture;
    // The os name carries the freeze placeholder into the core part; since freeze is replaced
    // later, the freeze code ends up inside the os name's JSON string.
    fixture.inputs.os_name = "__RAW_freeze_prototype__";
    fixture.inputs.freeze_prototype = true;
    const auto main = fixture.list()[3].script;
    // The \n in this literal is a real newline, which the freeze code carries after its statement.
    EXPECT_TRUE(contains(main, "JSON.parse('\"Object.freeze(Object.prototype)\n\"')"));

    // Core comes before event: the os name reaches core before the event part is inserted, and
    // the event placeholder it carries is then filled with the event part.
    fixture.inputs.os_name = "__RAW_event_initialization_script__";
    // Freeze is turned off, so only the event placeholder carried in by the os name is in play.
    fixture.inputs.freeze_prototype = false;
    const auto with_event = fixture.list()[3].script;
    EXPECT_FALSE(contains(with_event, "__RAW_event_initialization_script__"));
}

TEST(BridgeScripts, MetadataWritesLabelsAsJsonStrings)
{
    struct Case {
        std::string_view label;
        std::string_view literal;
    };
    // Quotes, backslashes and line breaks are escaped as JSON; the apostrophe, a placeholder-like
    // label and non-ASCII UTF-8 are written unchanged.
    const Case cases[] = {
        { "main", R"("main")" },
        { "a\"b", R"("a\"b")" },
        { "back\\slash", R"("back\\slash")" },
        { "it's", R"("it's")" },
        { "line\nbreak", R"("line\nbreak")" },
        { "__RAW_metadata__", R"("__RAW_metadata__")" },
        { "ünï/cødé:_-", R"("ünï/cødé:_-")" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Fixture fixture;
        fixture.inputs.window_label = c.label;
        fixture.inputs.webview_label = "other";
        const auto metadata = fixture.list()[2].script;
        EXPECT_TRUE(contains(metadata,
            std::string(R"({"currentWindow":{"label":)") + std::string(c.literal)
                + R"(},"currentWebview":{"label":"other"}})"));
    }

    Fixture fixture;
    // A label that is not valid UTF-8 makes the whole list fail rather than producing a script.
    fixture.inputs.webview_label = "\xff";
    EXPECT_FALSE(webview_initialization_scripts(fixture.inputs).has_value());
}

TEST(BridgeScripts, InvokeKeyAppearsOnlyInTheTransport)
{
    Fixture fixture;
    // Zoom and freeze are switched on so every optional part is scanned for the key too.
    fixture.inputs.zoom_hotkeys = true;
    fixture.inputs.freeze_prototype = true;
    const auto list = fixture.list();
    EXPECT_TRUE(contains(list[1].script, test_key));
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i == 1)
            continue;
        SCOPED_TRACE(i);
        EXPECT_FALSE(contains(list[i].script, test_key));
    }
    for (const auto& script : { notification_plugin_script(), path_plugin_script().value(),
             event_plugin_script().value(), window_plugin_script("linux").value(), webview_plugin_script() })
        EXPECT_FALSE(contains(script, test_key));
}

TEST(BridgeScripts, PluginScriptsCarryTheirValues)
{
    // Spot checks of values each plugin script carries; the window script takes the os name given
    // to it.
    EXPECT_TRUE(contains(notification_plugin_script(), "!== 'default' || false)"));
    EXPECT_TRUE(contains(path_plugin_script().value(), R"(sep: JSON.parse('"/"'), delimiter: JSON.parse('":"'))"));
    EXPECT_TRUE(contains(event_plugin_script().value(),
        "unregisterListener: (event, eventId) => (function () {\n"
        "  const listeners = (window['__internal_unstable_listeners_object_id__'] || {})[event]"));
    EXPECT_TRUE(contains(window_plugin_script("macos").value(), R"(const osName = JSON.parse('"macos"'))"));
}

TEST(CallbackScript, Forms)
{
    // The large cases are built so exact_limit is 1 + 5118 * 2 + 3 = 10240 characters and
    // big_array is 1 + 10240 + 2 = 10243.
    const std::string big_object = R"({"a":")" + std::string(10240, 'x') + R"(","q":"it's \\ ok"})";
    const auto zeros = [](std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i)
            text += "0,";
        return text;
    };
    const std::string big_array = "[" + zeros(5120) + "0]";
    const std::string big_string = "\"" + std::string(10240, 'y') + "\"";
    const std::string exact_limit = "[" + zeros(5118) + "10]";
    ASSERT_EQ(exact_limit.size(), 10240u);
    ASSERT_GT(big_array.size(), 10240u);

    struct Case {
        std::string name;
        std::string json;
        std::string value;
    };
    // Only objects and arrays longer than 10240 are wrapped in JSON.parse('...'), with ' escaped
    // as \' and each backslash doubled; exactly 10240, a large string, and text starting with a
    // space stay as they are.
    const Case cases[] = {
        { "small", R"({"b":1,"a":[true,null]})", R"({"b":1,"a":[true,null]})" },
        { "number", "42", "42" },
        { "large object", big_object,
            R"(JSON.parse('{"a":")" + std::string(10240, 'x') + R"(","q":"it\'s \\\\ ok"}'))" },
        { "large array", big_array, "JSON.parse('" + big_array + "')" },
        { "array at the limit", exact_limit, exact_limit },
        { "large string", big_string, big_string },
        { "large with leading space", " " + big_array, " " + big_array },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto script = callback_script(7, c.json);
        ASSERT_TRUE(script.has_value());
        EXPECT_EQ(*script, "window.__CORVANE_INTERNALS__.runCallback(7, " + c.value + ")");
    }
    // The largest 32-bit id is written in full decimal.
    EXPECT_EQ(
        callback_script(4294967295u, "null").value(), "window.__CORVANE_INTERNALS__.runCallback(4294967295, null)");
}

TEST(CallbackScript, RejectsInvalidJson)
{
    // Empty text, truncated or trailing-comma JSON, trailing text, single quotes and invalid UTF-8
    // inside a string are all refused as JsonError.
    for (std::string_view text : { "", "{", "[1,]", "{\"a\":1} x", "'single'", "\"\xff\"" }) {
        SCOPED_TRACE(text);
        auto script = callback_script(1, text);
        ASSERT_FALSE(script.has_value());
        EXPECT_EQ(script.error().kind(), corvane::ErrorKind::JsonError);
        EXPECT_TRUE(script.error().text().starts_with("JSON error: "));
    }
}
