// Reading a WindowConfig from JSON, with the same strictness for the compiled-in window and for
// windows that pages ask for: a key the reader does not know is an error, never ignored, so that
// a misspelt option cannot silently fall back to its default.
#include "base/window_config.hpp"

#include "base/json_reader.hpp"

#include <algorithm>
#include <cctype>
#include <functional>
#include <fmt/format.h>
#include <limits>
#include <type_traits>

namespace corvane {

namespace {

    using support::Expected;
    using support::failure;

    // Names a JSON value's kind for the "found …" part of type errors. Any kind not listed below
    // reads as "a number".
    std::string_view type_name(const Json& json)
    {
        switch (json.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "a boolean";
        case Json::value_t::string:
            return "a string";
        case Json::value_t::array:
            return "an array";
        case Json::value_t::object:
            return "an object";
        case Json::value_t::binary:
            return "binary data";
        case Json::value_t::discarded:
            return "a discarded value";
        default:
            return "a number";
        }
    }

    // The one type-error wording, used both here and by config_dialect. For key `x` with a string
    // found where "a number" is expected, it gives "invalid type for `x`: expected a number, found
    // a string".
    std::string type_error(std::string_view key, const Json& json, std::string_view expected)
    {
        return fmt::format("invalid type for `{}`: expected {}, found {}", key, expected, type_name(json));
    }

    // The shared form of value errors, with the cause after the colon, as in "invalid value for
    // `red`: 300 is out of range".
    std::string value_error(std::string_view key, std::string_view cause)
    {
        return fmt::format("invalid value for `{}`: {}", key, cause);
    }

    // The configuration's words: "invalid type for `width`: expected an unsigned integer, found a
    // string", "invalid value for `theme`: unknown variant `x`, expected `light` or `dark`".
    constinit const json_reader::Dialect config_dialect {
        .boolean = "a boolean",
        .string = "a string",
        .sequence = "an array",
        .map = "an object",
        .number = [](const json_reader::Expectation& expectation) -> std::string {
            // A floating-point target accepts any number, so its expectation is just "a number";
            // integer targets are named by their signedness.
            if (expectation.kind == json_reader::Expectation::Kind::Float)
                return "a number";
            return expectation.is_signed ? "an integer" : "an unsigned integer";
        },
        .invalid_type = type_error,
        .out_of_range = [](std::string_view key, const Json& found, std::string_view) {
            // Only a negative integer is called negative. Reading -5 into an unsigned byte gives
            // "-5 is negative", while 300 into the same byte, or a float that does not fit, gives
            // "… is out of range".
            const bool negative = found.is_number_integer() && found.get<std::int64_t>() < 0;
            return value_error(key, fmt::format("{} is {}", found.dump(), negative ? "negative" : "out of range"));
        },
        .unknown_variant = [](std::string_view key, std::string_view name, std::span<const std::string_view> names) {
            // Puts the JSON reader's unknown-variant text under this file's value-error prefix,
            // with the accepted names joined by either_or.
            return value_error(key, json_reader::unknown_variant(name, json_reader::either_or(names)));
        },
        .variant_type = [](std::span<const std::string_view> names) { return json_reader::either_or(names); },
        .keys_elements = true,
    };

    // Lowercases one byte at a time with std::tolower. The cast to unsigned char keeps bytes above
    // 127 a valid argument.
    std::string to_lower_ascii(std::string_view text)
    {
        std::string lower(text);
        std::transform(lower.begin(), lower.end(), lower.begin(),
            [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return lower;
    }

    // Forms the dotted key that nested errors name: parent `windowEffects` and member `color` give
    // `windowEffects.color`.
    std::string join_key(std::string_view parent, std::string_view member)
    {
        return fmt::format("{}.{}", parent, member);
    }

    // The configuration's own types, one reader each; the JSON reader does the rest (and the
    // optionals and lists of these).
    template <typename T> struct Reader;

    // Adapts the Reader specializations to json_reader::read. It cuts the Where down to its key,
    // so each reader below needs only the key to word its errors.
    struct ConfigTypes {
        template <typename T> static Expected<T> read(const Json& json, const json_reader::Where& where)
        {
            return Reader<T>::read(json, where.key);
        }
    };

    // Every typed read in this file goes through here, so all errors, nested ones included, use
    // config_dialect's wording and the key they are handed.
    template <typename T> Expected<T> read(const Json& json, std::string_view key)
    {
        return json_reader::read<T, ConfigTypes>(json, json_reader::Where { config_dialect, key });
    }

    // Reads a string that must be one of the names in the table and yields the matching enum
    // value. Any other string fails through config_dialect's unknown_variant.
    template <typename Table> auto read_name(const Json& json, std::string_view key, const Table& names)
    {
        return json_reader::read_variant(json, names, json_reader::Where { config_dialect, key });
    }

    template <> struct Reader<std::filesystem::path> {
        static Expected<std::filesystem::path> read(const Json& json, std::string_view key)
        {
            // Any string is accepted as a path; nothing checks that it exists.
            auto text = corvane::read<std::string>(json, key);
            if (!text)
                return failure(text.error());
            return std::filesystem::path(*text);
        }
    };

    template <> struct Reader<url::Url> {
        static Expected<url::Url> read(const Json& json, std::string_view key)
        {
            auto text = corvane::read<std::string>(json, key);
            if (!text)
                return failure(text.error());
            // A string that url::Url::parse rejects becomes a value error whose cause is the
            // parser's own message.
            auto parsed = url::Url::parse(*text);
            if (!parsed)
                return failure(value_error(key, parsed.error()));
            return std::move(*parsed);
        }
    };

    template <> struct Reader<WebviewUrl> {
        static Expected<WebviewUrl> read(const Json& json, std::string_view key)
        {
            auto text = corvane::read<std::string>(json, key);
            if (!text)
                return failure(text.error());
            // Never fails once the value is a string; from_text chooses between app path, external
            // URL and custom protocol.
            return WebviewUrl::from_text(*text);
        }
    };

    template <> struct Reader<Theme> {
        static Expected<Theme> read(const Json& json, std::string_view key)
        {
            // Only these two names are accepted for a theme.
            static constexpr json_reader::Variant<Theme> names[] = { { "light", Theme::Light }, { "dark", Theme::Dark } };
            return read_name(json, key, names);
        }
    };

    template <> struct Reader<TitleBarStyle> {
        // Lenient on purpose: any style this platform does not know falls back to the
        // ordinary visible title bar instead of failing the whole window.
        static Expected<TitleBarStyle> read(const Json& json, std::string_view key)
        {
            // The value must still be a string; only the style name itself is treated leniently.
            auto text = corvane::read<std::string>(json, key);
            if (!text)
                return failure(text.error());
            // Matching ignores ASCII case, so "Overlay" and "OVERLAY" both give Overlay, while an
            // unknown name such as "hidden" gives Visible.
            const auto style = to_lower_ascii(*text);
            if (style == "overlay")
                return TitleBarStyle::Overlay;
            if (style == "transparent")
                return TitleBarStyle::Transparent;
            return TitleBarStyle::Visible;
        }
    };

    template <> struct Reader<ScrollBarStyle> {
        static Expected<ScrollBarStyle> read(const Json& json, std::string_view key)
        {
            // The accepted names are exactly these table entries, and the error for any other
            // string lists them.
            static constexpr json_reader::Variant<ScrollBarStyle> names[]
                = { { "default", ScrollBarStyle::Default }, { "fluentOverlay", ScrollBarStyle::FluentOverlay } };
            return read_name(json, key, names);
        }
    };

    template <> struct Reader<BackgroundThrottlingPolicy> {
        static Expected<BackgroundThrottlingPolicy> read(const Json& json, std::string_view key)
        {
            // Three policies, each under the one name given here; anything else is an unknown
            // variant.
            static constexpr json_reader::Variant<BackgroundThrottlingPolicy> names[] = {
                { "disabled", BackgroundThrottlingPolicy::Disabled },
                { "suspend", BackgroundThrottlingPolicy::Suspend },
                { "throttle", BackgroundThrottlingPolicy::Throttle },
            };
            return read_name(json, key, names);
        }
    };

    template <> struct Reader<WindowEffectState> {
        static Expected<WindowEffectState> read(const Json& json, std::string_view key)
        {
            // The effect state accepts only these three names.
            static constexpr json_reader::Variant<WindowEffectState> names[] = {
                { "followsWindowActiveState", WindowEffectState::FollowsWindowActiveState },
                { "active", WindowEffectState::Active },
                { "inactive", WindowEffectState::Inactive },
            };
            return read_name(json, key, names);
        }
    };

    // Reads the members of a small JSON object into fields; unknown members are errors and
    // members marked required must be present.
    struct MemberRule {
        // The member's name as it must appear in the JSON, compared exactly.
        std::string_view name;
        bool required;
        // Parses one member's value and stores it. It receives the member's dotted key to word its
        // own errors.
        std::function<Expected<void>(const Json&, const std::string&)> read;
    };

    Expected<void> read_members(const Json& json, std::string_view key, const std::vector<MemberRule>& members)
    {
        // Members are read in the JSON's own order, and the first failure is returned. Members
        // read before it have already written their fields.
        if (!json.is_object())
            return failure(type_error(key, json, "an object"));
        for (const auto& item : json.items()) {
            // Named, not a structured binding: clang 14 cannot capture a binding in a lambda.
            const std::string& name = item.key();
            const Json& value = item.value();
            const auto member
                = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.name == name; });
            // Unknown members are reported before missing ones, so a position written as {"x": 1,
            // "z": 2} fails on `z`, not on the missing `y`.
            if (member == members.end())
                return failure(fmt::format("unknown field `{}` in `{}`", name, key));
            // An error in `x` of `trafficLightPosition` names `trafficLightPosition.x`.
            auto read = member->read(value, join_key(key, name));
            if (!read)
                return read;
        }
        // Required members are checked only after every present member has been read successfully.
        for (const auto& member : members) {
            if (member.required && !json.contains(member.name))
                return failure(fmt::format("missing field `{}` in `{}`", member.name, key));
        }
        return {};
    }

    // Returns a reader bound to `field` by reference, so it must run while that field exists. That
    // holds here because each rule list is used within the call that declares its target.
    template <typename T> std::function<Expected<void>(const Json&, const std::string&)> into(T& field)
    {
        return [&field](const Json& json, const std::string& key) -> Expected<void> {
            auto value = corvane::read<T>(json, key);
            if (!value)
                return failure(value.error());
            field = std::move(*value);
            return {};
        };
    }

    template <> struct Reader<LogicalPosition> {
        static Expected<LogicalPosition> read(const Json& json, std::string_view key)
        {
            LogicalPosition position;
            // Both coordinates are required: {"x": 1} fails with "missing field `y` in …", naming
            // this key.
            auto read = read_members(json, key, { { "x", true, into(position.x) }, { "y", true, into(position.y) } });
            if (!read)
                return failure(read.error());
            return position;
        }
    };

    template <> struct Reader<PreventOverflow> {
        static Expected<PreventOverflow> read(const Json& json, std::string_view key)
        {
            // A boolean is taken as it is. An object gives a margin, and both its width and height
            // must be present.
            if (json.is_boolean())
                return PreventOverflow(json.get<bool>());
            if (!json.is_object())
                return failure(type_error(key, json, "a boolean or an object with `width` and `height`"));
            PreventOverflowMargin margin;
            auto read = read_members(
                json, key, { { "width", true, into(margin.width) }, { "height", true, into(margin.height) } });
            if (!read)
                return failure(read.error());
            return PreventOverflow(margin);
        }
    };

    // Combines two hex digits of either case into a byte: '8' and '0' give 8 * 16 + 0 = 128. Any
    // other character gives nothing.
    std::optional<std::uint8_t> hex_byte(char high, char low)
    {
        const auto digit = [](char c) -> int {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return -1;
        };
        const int h = digit(high);
        const int l = digit(low);
        if (h < 0 || l < 0)
            return std::nullopt;
        return static_cast<std::uint8_t>(h * 16 + l);
    }

    Expected<Color> read_hex_color(std::string_view text, std::string_view key)
    {
        const auto invalid = [&] {
            return failure(value_error(key, fmt::format("`{}` is not a color of the form #rrggbb or #rrggbbaa", text)));
        };
        // Only the #rrggbb and #rrggbbaa forms are accepted. A short form such as "#fff" fails on
        // its length before any digit is read.
        if (text.empty() || text.front() != '#' || (text.size() != 7 && text.size() != 9))
            return invalid();
        // Alpha starts at 255, so a seven-character color is opaque.
        std::uint8_t channels[4] = { 0, 0, 0, 255 };
        // Reads the pairs at offsets 1–2, 3–4, 5–6 and, for nine characters, 7–8. "#ff8000" gives
        // 255, 128, 0 and the preset alpha 255; "#ff800080" gives alpha 128.
        for (std::size_t i = 0; 1 + 2 * i < text.size(); ++i) {
            const auto byte = hex_byte(text[1 + 2 * i], text[2 + 2 * i]);
            if (!byte)
                return invalid();
            channels[i] = *byte;
        }
        return Color { channels[0], channels[1], channels[2], channels[3] };
    }

    template <> struct Reader<Color> {
        static Expected<Color> read(const Json& json, std::string_view key)
        {
            // Three forms are accepted: a hex string, an array of 3 or 4 bytes, or an object with
            // red, green, blue and an optional alpha.
            if (json.is_string())
                return read_hex_color(json.get_ref<const std::string&>(), key);
            Color color;
            if (json.is_array()) {
                if (json.size() != 3 && json.size() != 4)
                    return failure(
                        value_error(key, fmt::format("a color array has 3 or 4 channels, not {}", json.size())));
                // Channels are filled by position. With three elements, alpha keeps the value a
                // default Color has.
                std::uint8_t* channels[] = { &color.red, &color.green, &color.blue, &color.alpha };
                for (std::size_t i = 0; i < json.size(); ++i) {
                    // Each element gets an indexed key, so 300 as the second channel of
                    // `backgroundColor` is reported on `backgroundColor[1]`.
                    auto channel = corvane::read<std::uint8_t>(json[i], fmt::format("{}[{}]", key, i));
                    if (!channel)
                        return failure(channel.error());
                    *channels[i] = *channel;
                }
                return color;
            }
            if (json.is_object()) {
                // Alpha is optional here too; when missing it keeps the default Color's value.
                auto read = read_members(json, key,
                    { { "red", true, into(color.red) }, { "green", true, into(color.green) },
                        { "blue", true, into(color.blue) }, { "alpha", false, into(color.alpha) } });
                if (!read)
                    return failure(read.error());
                return color;
            }
            return failure(type_error(key, json, "a color string, array or object"));
        }
    };

    template <> struct Reader<WindowEffectsConfig> {
        static Expected<WindowEffectsConfig> read(const Json& json, std::string_view key)
        {
            WindowEffectsConfig effects;
            // Only `effects` is required. The other members keep the values of a default
            // WindowEffectsConfig when absent.
            auto read = read_members(json, key,
                {
                    { "effects", true, into(effects.effects) },
                    { "state", false, into(effects.state) },
                    { "radius", false, into(effects.radius) },
                    { "color", false, into(effects.color) },
                });
            if (!read)
                return failure(read.error());
            return effects;
        }
    };

    template <> struct Reader<std::array<std::uint8_t, 16>> {
        static Expected<std::array<std::uint8_t, 16>> read(const Json& json, std::string_view key)
        {
            // The array must hold exactly 16 elements. Each is read as a byte from 0 to 255, in
            // order, under an indexed key.
            if (!json.is_array())
                return failure(type_error(key, json, "an array of 16 bytes"));
            if (json.size() != 16)
                return failure(value_error(key, fmt::format("expected 16 bytes, found {}", json.size())));
            std::array<std::uint8_t, 16> bytes {};
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                auto byte = corvane::read<std::uint8_t>(json[i], fmt::format("{}[{}]", key, i));
                if (!byte)
                    return failure(byte.error());
                bytes[i] = *byte;
            }
            return bytes;
        }
    };

    using FieldReader = Result<void> (*)(const Json&, WindowConfig&, std::string_view);

    // Reads the value for one WindowConfig member, with the type deduced from the member pointer,
    // and turns the reader's text error into a JSON Error. The key is the spelling the JSON used,
    // so an error for "user-agent" names `user-agent`.
    template <auto Member> Result<void> assign(const Json& json, WindowConfig& config, std::string_view key)
    {
        using Field = std::remove_cvref_t<decltype(config.*Member)>;
        auto value = read<Field>(json, key);
        if (!value)
            return fail(Error::json(std::move(value.error())));
        config.*Member = std::move(*value);
        return {};
    }

    // One entry per accepted key: its camelCase name, the function that fills the matching member,
    // whether a kebab-case spelling also counts, and an optional extra spelling.
    struct Field {
        std::string_view key;
        FieldReader read;
        // Multi-word keys are also accepted in kebab-case, except the few that never were.
        enum class Kebab { Accepted, Refused } kebab { Kebab::Accepted };
        // One more spelling, matched as written; empty means there is none.
        std::string_view extra_alias {};
    };

    // In declaration order of WindowConfig.
    constexpr Field fields[] = {
        { "label", assign<&WindowConfig::label> },
        { "create", assign<&WindowConfig::create> },
        { "url", assign<&WindowConfig::url> },
        { "userAgent", assign<&WindowConfig::user_agent> },
        { "dragDropEnabled", assign<&WindowConfig::drag_drop_enabled> },
        { "center", assign<&WindowConfig::center> },
        { "x", assign<&WindowConfig::x> },
        { "y", assign<&WindowConfig::y> },
        { "width", assign<&WindowConfig::width> },
        { "height", assign<&WindowConfig::height> },
        { "minWidth", assign<&WindowConfig::min_width> },
        { "minHeight", assign<&WindowConfig::min_height> },
        { "maxWidth", assign<&WindowConfig::max_width> },
        { "maxHeight", assign<&WindowConfig::max_height> },
        { "preventOverflow", assign<&WindowConfig::prevent_overflow> },
        { "resizable", assign<&WindowConfig::resizable> },
        { "maximizable", assign<&WindowConfig::maximizable> },
        { "minimizable", assign<&WindowConfig::minimizable> },
        { "closable", assign<&WindowConfig::closable> },
        { "title", assign<&WindowConfig::title> },
        { "fullscreen", assign<&WindowConfig::fullscreen> },
        { "focus", assign<&WindowConfig::focus> },
        { "focusable", assign<&WindowConfig::focusable> },
        { "transparent", assign<&WindowConfig::transparent> },
        { "maximized", assign<&WindowConfig::maximized> },
        { "visible", assign<&WindowConfig::visible> },
        { "decorations", assign<&WindowConfig::decorations> },
        { "alwaysOnBottom", assign<&WindowConfig::always_on_bottom> },
        { "alwaysOnTop", assign<&WindowConfig::always_on_top> },
        { "visibleOnAllWorkspaces", assign<&WindowConfig::visible_on_all_workspaces> },
        { "contentProtected", assign<&WindowConfig::content_protected> },
        { "skipTaskbar", assign<&WindowConfig::skip_taskbar> },
        { "windowClassname", assign<&WindowConfig::window_classname>, Field::Kebab::Refused },
        { "theme", assign<&WindowConfig::theme> },
        { "titleBarStyle", assign<&WindowConfig::title_bar_style> },
        { "trafficLightPosition", assign<&WindowConfig::traffic_light_position> },
        { "hiddenTitle", assign<&WindowConfig::hidden_title> },
        { "acceptFirstMouse", assign<&WindowConfig::accept_first_mouse> },
        { "tabbingIdentifier", assign<&WindowConfig::tabbing_identifier> },
        { "additionalBrowserArgs", assign<&WindowConfig::additional_browser_args> },
        { "shadow", assign<&WindowConfig::shadow> },
        { "windowEffects", assign<&WindowConfig::window_effects> },
        { "incognito", assign<&WindowConfig::incognito> },
        { "parent", assign<&WindowConfig::parent> },
        { "proxyUrl", assign<&WindowConfig::proxy_url> },
        { "zoomHotkeysEnabled", assign<&WindowConfig::zoom_hotkeys_enabled> },
        { "browserExtensionsEnabled", assign<&WindowConfig::browser_extensions_enabled> },
        { "useHttpsScheme", assign<&WindowConfig::use_https_scheme> },
        { "devtools", assign<&WindowConfig::devtools> },
        { "backgroundColor", assign<&WindowConfig::background_color> },
        { "backgroundThrottling", assign<&WindowConfig::background_throttling> },
        { "javascriptDisabled", assign<&WindowConfig::javascript_disabled> },
        { "allowLinkPreview", assign<&WindowConfig::allow_link_preview> },
        { "disableInputAccessoryView", assign<&WindowConfig::disable_input_accessory_view>, Field::Kebab::Accepted,
            "disable_input_accessory_view" },
        { "dataDirectory", assign<&WindowConfig::data_directory> },
        { "dataStoreIdentifier", assign<&WindowConfig::data_store_identifier> },
        { "scrollBarStyle", assign<&WindowConfig::scroll_bar_style> },
        { "activityName", assign<&WindowConfig::activity_name> },
        { "createdByActivityName", assign<&WindowConfig::created_by_activity_name> },
        { "requestedBySceneIdentifier", assign<&WindowConfig::requested_by_scene_identifier> },
        { "generalAutofillEnabled", assign<&WindowConfig::general_autofill_enabled> },
    };
    // Adding or removing a table entry breaks the build until this count is changed with it.
    // `seen` in from_json is sized from the same table.
    static_assert(std::size(fields) == 61);

    // "userAgent" -> "user-agent"; a one-word key has no kebab form.
    std::string kebab_case(std::string_view camel)
    {
        // Each uppercase ASCII letter becomes a hyphen followed by its lowercase form, and every
        // other character is copied: "dragDropEnabled" gives "drag-drop-enabled".
        std::string kebab;
        for (const char c : camel) {
            if (c >= 'A' && c <= 'Z') {
                kebab.push_back('-');
                kebab.push_back(static_cast<char>(c - 'A' + 'a'));
            } else {
                kebab.push_back(c);
            }
        }
        return kebab;
    }

    // The index of the field a key names, or nothing for an unknown key.
    std::optional<std::size_t> find_field(std::string_view key)
    {
        // A linear scan of the table, in which the first entry matched by an accepted spelling
        // wins.
        for (std::size_t i = 0; i < std::size(fields); ++i) {
            const auto& field = fields[i];
            if (key == field.key || (!field.extra_alias.empty() && key == field.extra_alias))
                return i;
            // The kebab form is built only for keys that contain a hyphen, so a camelCase key
            // never pays for it. "window-classname" matches nothing, because that entry refuses
            // kebab-case, and is reported as an unknown field.
            if (field.kebab == Field::Kebab::Accepted && key.find('-') != std::string_view::npos
                && key == kebab_case(field.key))
                return i;
        }
        return std::nullopt;
    }

}

// Text that url::Url::parse rejects is taken as a path inside the app. A parsed URL with scheme
// http or https is external, and any other scheme is a custom protocol.
WebviewUrl WebviewUrl::from_text(std::string_view text)
{
    auto parsed = url::Url::parse(text);
    if (!parsed)
        return app(std::filesystem::path(text));
    if (parsed->scheme() == "http" || parsed->scheme() == "https")
        return external(std::move(*parsed));
    return custom_protocol(std::move(*parsed));
}

Result<WindowConfig> WindowConfig::from_json(const Json& json)
{
    // A value that is not an object fails as "invalid type for `window`: expected an object, found
    // …".
    if (!json.is_object())
        return fail(Error::json(type_error("window", json, "an object")));

    // Fields the JSON does not name keep the values of a default WindowConfig.
    WindowConfig config;
    // Indexed like `fields`, so two spellings of one field, such as "userAgent" and "user-agent",
    // land in the same slot.
    bool seen[std::size(fields)] = {};
    for (const auto& [key, value] : json.items()) {
        // Camel case, kebab case where allowed, and an entry's extra alias are the only spellings
        // found. Anything else stops the whole read.
        const auto index = find_field(key);
        if (!index)
            return fail(Error::json(fmt::format("unknown field `{}`", key)));
        // Two spellings of one key would make the result depend on key order.
        if (seen[*index])
            return fail(Error::json(fmt::format("duplicate field `{}`", fields[*index].key)));
        // A duplicate is reported under the table's camelCase key, whichever spellings collided.
        seen[*index] = true;
        // Reading stops at the first failing field. Fields read before it are lost with the
        // discarded config.
        auto read = fields[*index].read(value, config, key);
        if (!read)
            return fail(read.error());
    }
    return config;
}

}
