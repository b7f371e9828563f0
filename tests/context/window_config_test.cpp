// WindowConfig's JSON reader: defaults, key spellings, value forms and rejections.
#include "base/window_config.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

    // Parses the text as JSON and hands the value to WindowConfig::from_json, so every failure
    // checked below comes back as the reader's Result error.
    Result<WindowConfig> read(std::string_view json_text) { return WindowConfig::from_json(Json::parse(json_text)); }

    // When reading fails, this records a test failure with the error text. It then returns a
    // default WindowConfig, so the caller's checks still have a value to run against.
    WindowConfig read_ok(std::string_view json_text)
    {
        auto config = read(json_text);
        // The conditional keeps error() from being read on a success.
        EXPECT_TRUE(config) << json_text << ": " << (config ? "" : config.error().text());
        return config ? *config : WindowConfig();
    }

    // Wraps a raw JSON value fragment as the backgroundColor member of an object, e.g. "[1, 2, 3]"
    // becomes {"backgroundColor": [1, 2, 3]}.
    std::string with_background(std::string_view value) { return R"({"backgroundColor": )" + std::string(value) + "}"; }

    // An empty object must equal a default-constructed WindowConfig, and the checks that follow
    // pin what that default holds.
    TEST(WindowConfig, EmptyObjectGivesTheDefaults)
    {
        const auto config = read_ok("{}");
        EXPECT_EQ(config, WindowConfig());
        EXPECT_EQ(config.label, "main");
        EXPECT_EQ(config.title, "Corvane App");
        EXPECT_EQ(config.url.kind, WebviewUrl::Kind::App);
        EXPECT_EQ(config.url.app_path, "index.html");
        EXPECT_EQ(config.width, 800);
        EXPECT_EQ(config.height, 600);
        EXPECT_TRUE(config.create);
        EXPECT_TRUE(config.focus);
        EXPECT_TRUE(config.allow_link_preview);
        EXPECT_TRUE(config.general_autofill_enabled);
        // user_agent holds no value by default rather than an empty string.
        EXPECT_FALSE(config.user_agent);
        EXPECT_EQ(config.title_bar_style, TitleBarStyle::Visible);
        EXPECT_EQ(config.scroll_bar_style, ScrollBarStyle::Default);
    }

    // One object sets keys of every value form: strings, booleans, integers and fractional
    // numbers, nested objects, arrays, a color string, enum names and an explicit null.
    TEST(WindowConfig, ReadsEveryKindOfValue)
    {
        const auto config = read_ok(R"({
            "label": "second", "create": false, "url": "https://gateway.example/login", "userAgent": "UA",
            "x": 10, "y": 20.5, "width": 1024, "height": 768.5, "minWidth": 300, "maxHeight": 2000,
            "preventOverflow": { "width": 10, "height": 20 }, "title": "T", "theme": "dark",
            "trafficLightPosition": { "x": 12, "y": 16 }, "windowClassname": "cls", "parent": "main",
            "proxyUrl": "http://proxy.example:8080", "devtools": true, "backgroundColor": "#10203040",
            "backgroundThrottling": "suspend", "dataDirectory": "/tmp/data",
            "dataStoreIdentifier": [0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,255],
            "windowEffects": { "effects": ["sidebar"], "state": "active", "radius": 8, "color": [1,2,3] },
            "scrollBarStyle": "fluentOverlay", "activityName": "act", "generalAutofillEnabled": false,
            "tabbingIdentifier": null
        })");
        EXPECT_EQ(config.label, "second");
        EXPECT_FALSE(config.create);
        // A string with an https scheme becomes an External WebviewUrl rather than an app path.
        EXPECT_EQ(config.url.kind, WebviewUrl::Kind::External);
        EXPECT_EQ(config.url.url.href(), "https://gateway.example/login");
        EXPECT_EQ(config.user_agent, "UA");
        EXPECT_EQ(config.x, 10);
        EXPECT_EQ(config.y, 20.5);
        EXPECT_EQ(config.width, 1024);
        EXPECT_EQ(config.height, 768.5);
        EXPECT_EQ(config.min_width, 300);
        EXPECT_EQ(config.max_height, 2000);
        // An object with width and height gives the margin form of preventOverflow, as opposed to
        // the boolean form checked further down.
        EXPECT_EQ(config.prevent_overflow, PreventOverflow(PreventOverflowMargin { 10, 20 }));
        EXPECT_EQ(config.theme, Theme::Dark);
        EXPECT_EQ(config.traffic_light_position, (LogicalPosition { 12, 16 }));
        EXPECT_EQ(config.window_classname, "cls");
        EXPECT_EQ(config.parent, "main");
        ASSERT_TRUE(config.proxy_url);
        // The host read back includes the port, 8080 here.
        EXPECT_EQ(config.proxy_url->host(), "proxy.example:8080");
        EXPECT_EQ(config.devtools, true);
        // "#10203040" is read as four hex pairs in the order red, green, blue, alpha.
        EXPECT_EQ(config.background_color, (Color { 0x10, 0x20, 0x30, 0x40 }));
        EXPECT_EQ(config.background_throttling, BackgroundThrottlingPolicy::Suspend);
        EXPECT_EQ(config.data_directory, std::filesystem::path("/tmp/data"));
        ASSERT_TRUE(config.data_store_identifier);
        // The identifier array is read as 16 bytes; its last entry, 255, is stored as given.
        EXPECT_EQ((*config.data_store_identifier)[15], 255);
        ASSERT_TRUE(config.window_effects);
        EXPECT_EQ(config.window_effects->effects, std::vector<std::string> { "sidebar" });
        EXPECT_EQ(config.window_effects->state, WindowEffectState::Active);
        // A three-entry color array gets an alpha of 255.
        EXPECT_EQ(config.window_effects->color, (Color { 1, 2, 3, 255 }));
        EXPECT_EQ(config.scroll_bar_style, ScrollBarStyle::FluentOverlay);
        EXPECT_EQ(config.activity_name, "act");
        EXPECT_FALSE(config.general_autofill_enabled);
        // An explicit null leaves tabbingIdentifier without a value.
        EXPECT_FALSE(config.tabbing_identifier);
    }

    // Several camelCase keys also accept a kebab-case spelling. disable_input_accessory_view is
    // the one key here that also accepts a snake_case spelling.
    TEST(WindowConfig, AcceptsKebabCaseAliases)
    {
        struct Case {
            std::string_view json;
            // A plain function pointer, to which the captureless lambdas below convert, checking
            // the one field its JSON sets.
            bool (*check)(const WindowConfig&);
        };
        const Case cases[] = {
            { R"({"user-agent": "UA"})", [](const WindowConfig& c) { return c.user_agent == "UA"; } },
            { R"({"drag-drop-enabled": false})", [](const WindowConfig& c) { return !c.drag_drop_enabled; } },
            { R"({"min-width": 5})", [](const WindowConfig& c) { return c.min_width == 5.0; } },
            { R"({"always-on-top": true})", [](const WindowConfig& c) { return c.always_on_top; } },
            { R"({"visible-on-all-workspaces": true})",
                [](const WindowConfig& c) { return c.visible_on_all_workspaces; } },
            { R"({"skip-taskbar": true})", [](const WindowConfig& c) { return c.skip_taskbar; } },
            { R"({"title-bar-style": "overlay"})",
                [](const WindowConfig& c) { return c.title_bar_style == TitleBarStyle::Overlay; } },
            { R"({"use-https-scheme": true})", [](const WindowConfig& c) { return c.use_https_scheme; } },
            { R"({"disable-input-accessory-view": true})",
                [](const WindowConfig& c) { return c.disable_input_accessory_view; } },
            { R"({"disable_input_accessory_view": true})",
                [](const WindowConfig& c) { return c.disable_input_accessory_view; } },
            { R"({"requested-by-scene-identifier": "s"})",
                [](const WindowConfig& c) { return c.requested_by_scene_identifier == "s"; } },
            { R"({"general-autofill-enabled": false})",
                [](const WindowConfig& c) { return !c.general_autofill_enabled; } },
        };
        // Each alias must read without error and set its field.
        for (const auto& c : cases) {
            SCOPED_TRACE(c.json);
            EXPECT_TRUE(c.check(read_ok(c.json)));
        }
    }

    // Each case checks the whole error text, which names the key as written and, for type errors,
    // the expected and found JSON types.
    TEST(WindowConfig, RejectsUnknownRepeatedAndMistypedKeys)
    {
        struct Case {
            std::string_view json;
            std::string_view text;
        };
        // Key matching is exact. Wrong case, a kebab spelling of a key that has none, snake_case
        // and a trailing hyphen are all unknown. userAgent and user-agent together are a duplicate
        // reported under the camelCase name. A top-level array is reported under the name
        // `window`.
        const Case cases[] = {
            { R"({"Label": "main"})", "JSON error: unknown field `Label`" },
            { R"({"window-classname": "x"})", "JSON error: unknown field `window-classname`" },
            { R"({"useragent": "x"})", "JSON error: unknown field `useragent`" },
            { R"({"user_agent": "x"})", "JSON error: unknown field `user_agent`" },
            { R"({"label-": "x"})", "JSON error: unknown field `label-`" },
            { R"({"userAgent": "a", "user-agent": "b"})", "JSON error: duplicate field `userAgent`" },
            { R"({"width": "800"})", "JSON error: invalid type for `width`: expected a number, found a string" },
            { R"({"create": null})", "JSON error: invalid type for `create`: expected a boolean, found null" },
            { R"({"url": 5})", "JSON error: invalid type for `url`: expected a string, found a number" },
            { R"([])", "JSON error: invalid type for `window`: expected an object, found an array" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.json);
            const auto config = read(c.json);
            ASSERT_FALSE(config);
            EXPECT_EQ(config.error().text(), c.text);
        }
    }

    // Unlike the other enumerated names, titleBarStyle is compared without regard to case. A
    // string it does not know, even an empty one, gives Visible instead of an error, while a
    // non-string value still fails.
    TEST(WindowConfig, TitleBarStyleIsCaseInsensitiveAndFallsBackToVisible)
    {
        const std::pair<std::string_view, TitleBarStyle> cases[] = {
            { "Overlay", TitleBarStyle::Overlay },
            { "overlay", TitleBarStyle::Overlay },
            { "TRANSPARENT", TitleBarStyle::Transparent },
            { "Visible", TitleBarStyle::Visible },
            { "hidden", TitleBarStyle::Visible },
            { "", TitleBarStyle::Visible },
        };
        for (const auto& [text, style] : cases) {
            SCOPED_TRACE(text);
            // Builds the object through Json and dump so each text is quoted correctly.
            EXPECT_EQ(read_ok(Json { { "titleBarStyle", text } }.dump()).title_bar_style, style);
        }
        EXPECT_FALSE(read(R"({"titleBarStyle": 1})"));
    }

    // scrollBarStyle, backgroundThrottling, theme and the windowEffects state accept only their
    // exact spelling. A difference of case or a hyphen is an error, not a fallback.
    TEST(WindowConfig, EnumeratedNamesAreExact)
    {
        EXPECT_FALSE(read(R"({"scrollBarStyle": "FluentOverlay"})"));
        EXPECT_FALSE(read(R"({"scrollBarStyle": "fluent-overlay"})"));
        EXPECT_FALSE(read(R"({"backgroundThrottling": "Throttle"})"));
        EXPECT_EQ(read_ok(R"({"backgroundThrottling": "throttle"})").background_throttling,
            BackgroundThrottlingPolicy::Throttle);
        EXPECT_EQ(read_ok(R"({"backgroundThrottling": "disabled"})").background_throttling,
            BackgroundThrottlingPolicy::Disabled);
        EXPECT_FALSE(read(R"({"theme": "blue"})"));
        EXPECT_FALSE(read(R"({"windowEffects": {"effects": [], "state": "sometimes"}})"));
    }

    // from_text returns a WebviewUrl directly rather than a Result. http and https give External,
    // and another scheme gives CustomProtocol. Anything else, including an empty string, is kept
    // as an app path.
    TEST(WindowConfig, UrlKinds)
    {
        struct Case {
            std::string_view text;
            WebviewUrl::Kind kind;
        };
        const Case cases[] = {
            { "index.html", WebviewUrl::Kind::App },
            { "/nested/page.html", WebviewUrl::Kind::App },
            { "", WebviewUrl::Kind::App },
            { "https://gateway.example/login", WebviewUrl::Kind::External },
            { "http://localhost:3000", WebviewUrl::Kind::External },
            { "qdx://open/thing", WebviewUrl::Kind::CustomProtocol },
            { "corvane://localhost/", WebviewUrl::Kind::CustomProtocol },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.text);
            const auto url = WebviewUrl::from_text(c.text);
            EXPECT_EQ(url.kind, c.kind);
            // Only the App kind is checked for its path, which must equal the text unchanged.
            if (c.kind == WebviewUrl::Kind::App) {
                EXPECT_EQ(url.app_path, std::filesystem::path(c.text));
            }
        }
    }

    // backgroundColor accepts three forms: a hex string of six or eight digits in any case, an
    // array of three or four integers, or an object with red, green, blue and optional alpha. A
    // missing alpha becomes 255.
    TEST(WindowConfig, ColorForms)
    {
        const std::pair<std::string_view, Color> accepted[] = {
            { R"("#102030")", { 0x10, 0x20, 0x30, 0xFF } },
            { R"("#A0b0C0d0")", { 0xA0, 0xB0, 0xC0, 0xD0 } },
            { R"([1, 2, 3, 4])", { 1, 2, 3, 4 } },
            { R"([1, 2, 3])", { 1, 2, 3, 255 } },
            { R"({"red": 1, "green": 2, "blue": 3, "alpha": 4})", { 1, 2, 3, 4 } },
            { R"({"red": 1, "green": 2, "blue": 3})", { 1, 2, 3, 255 } },
        };
        for (const auto& [json, color] : accepted) {
            SCOPED_TRACE(json);
            EXPECT_EQ(read_ok(with_background(json)).background_color, color);
        }
        // Rejected are five hex digits, no leading #, a non-hex digit, an entry above 255 or below
        // zero, too few entries, a fractional entry, a missing or unknown object key, and a
        // boolean.
        for (const auto json :
            { R"("#12345")", R"("102030")", R"("#10203g")", R"([1, 2, 300, 4])", R"([1, 2])", R"([1, 2, -3])",
                R"([1.5, 2, 3])", R"({"red": 1})", R"({"red": 1, "green": 2, "blue": 3, "x": 0})", R"(true)" }) {
            SCOPED_TRACE(json);
            EXPECT_FALSE(read(with_background(json)));
        }
    }

    // preventOverflow takes true, null, or a margin with both width and height, and a negative
    // width is rejected. The data store identifier needs exactly 16 entries of at most 255. The
    // proxy URL must parse.
    TEST(WindowConfig, PreventOverflowAndDataStoreIdentifier)
    {
        EXPECT_EQ(read_ok(R"({"preventOverflow": true})").prevent_overflow, PreventOverflow(true));
        // null is read as no preventOverflow at all.
        EXPECT_EQ(read_ok(R"({"preventOverflow": null})").prevent_overflow, std::nullopt);
        EXPECT_FALSE(read(R"({"preventOverflow": {"width": 10}})"));
        EXPECT_FALSE(read(R"({"preventOverflow": {"width": -1, "height": 0}})"));
        EXPECT_FALSE(read(R"({"preventOverflow": "yes"})"));
        EXPECT_FALSE(read(R"({"dataStoreIdentifier": [0,1,2,3,4,5,6,7,8,9,10,11,12,13,14]})"));
        EXPECT_FALSE(read(R"({"dataStoreIdentifier": [0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,256]})"));
        EXPECT_FALSE(read(R"({"proxyUrl": "not a url"})"));
    }

}
}
