// Accelerator texts.
#include "plugins/menu/accelerator.hpp"

#include <algorithm>
#include <cctype>
#include <fmt/format.h>
#include <map>
#include <string>
#include <vector>

namespace corvane::plugins {

namespace {

    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    std::string lower(std::string_view text)
    {
        std::string out(text);
        std::transform(
            out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return out;
    }

    Error invalid(std::string_view text, std::string_view reason)
    {
        return Error::menu(fmt::format("invalid accelerator \"{}\": {}", text, reason));
    }

    // Key names (lower case) to X keysym names.
    std::optional<std::string> key_name(std::string_view token)
    {
        // Built once on first use. std::less<> allows lookup by transparent comparison, and names
        // are looked up in lower case.
        static const std::map<std::string, std::string, std::less<>> named {
            { "enter", "Return" },
            { "return", "Return" },
            { "space", "space" },
            { "tab", "Tab" },
            { "backspace", "BackSpace" },
            { "delete", "Delete" },
            { "del", "Delete" },
            { "escape", "Escape" },
            { "esc", "Escape" },
            { "home", "Home" },
            { "end", "End" },
            { "pageup", "Page_Up" },
            { "pagedown", "Page_Down" },
            { "insert", "Insert" },
            { "up", "Up" },
            { "arrowup", "Up" },
            { "down", "Down" },
            { "arrowdown", "Down" },
            { "left", "Left" },
            { "arrowleft", "Left" },
            { "right", "Right" },
            { "arrowright", "Right" },
            { "plus", "plus" },
            { "+", "plus" },
            { "minus", "minus" },
            { "-", "minus" },
            { "equal", "equal" },
            { "=", "equal" },
            { "comma", "comma" },
            { ",", "comma" },
            { "period", "period" },
            { ".", "period" },
            { "slash", "slash" },
            { "/", "slash" },
            { "backslash", "backslash" },
            { "\\", "backslash" },
            { "semicolon", "semicolon" },
            { ";", "semicolon" },
            { "quote", "apostrophe" },
            { "'", "apostrophe" },
            { "backquote", "grave" },
            { "`", "grave" },
            { "bracketleft", "bracketleft" },
            { "[", "bracketleft" },
            { "bracketright", "bracketright" },
            { "]", "bracketright" },
        };
        std::string const name = lower(token);
        if (auto const found = named.find(name); found != named.end())
            return found->second;
        // A single letter or digit is the key itself, in lower case: "A" gives "a".
        if (name.size() == 1 && (std::isalnum(static_cast<unsigned char>(name[0]))))
            return name;
        // Web key codes: "KeyA" gives "a" and "Digit5" gives "5".
        if (name.size() == 4 && name.starts_with("key") && std::isalpha(static_cast<unsigned char>(name[3])))
            return name.substr(3);
        if (name.size() == 6 && name.starts_with("digit") && std::isdigit(static_cast<unsigned char>(name[5])))
            return name.substr(5);
        // Two or three characters keep std::stoi small: "F11" gives 11 and then "F11", while "f0"
        // and "f25" fall through to no key.
        if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f'
            && std::all_of(name.begin() + 1, name.end(), [](unsigned char c) { return std::isdigit(c); })) {
            int const number = std::stoi(name.substr(1));
            if (number >= 1 && number <= 24)
                return "F" + std::to_string(number);
        }
        return std::nullopt;
    }

}

// The last plus-separated part is the key and every earlier part a modifier. Parts are trimmed of
// spaces, and an empty part fails.
Result<runtime::Accelerator> parse_accelerator(std::string_view text)
{
    std::string_view modifiers = text;
    std::optional<std::string_view> plus_key;
    // "Ctrl++" and "+": the key is the plus sign itself.
    if (text == "+") {
        plus_key = text;
        modifiers = {};
    } else if (text.size() > 2 && text.ends_with("++")) {
        plus_key = text.substr(text.size() - 1);
        modifiers = text.substr(0, text.size() - 2);
    }
    std::vector<std::string_view> tokens;
    // Splits on every plus: "Ctrl+Shift+S" gives Ctrl, Shift and S, and "Ctrl+" gives Ctrl and an
    // empty part. For a lone "+" there are no modifiers to split, so the plus is the only token.
    if (!plus_key || !modifiers.empty()) {
        while (true) {
            auto const plus = modifiers.find('+');
            tokens.push_back(modifiers.substr(0, plus));
            if (plus == std::string_view::npos)
                break;
            modifiers.remove_prefix(plus + 1);
        }
    }
    if (plus_key)
        tokens.push_back(*plus_key);

    runtime::Accelerator accelerator;
    // A repeated modifier just sets its flag again, so "Ctrl+Ctrl+A" parses as Control+A.
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        auto const token = tokens[i];
        auto trimmed = token;
        while (!trimmed.empty() && trimmed.front() == ' ')
            trimmed.remove_prefix(1);
        while (!trimmed.empty() && trimmed.back() == ' ')
            trimmed.remove_suffix(1);
        if (trimmed.empty())
            return fail(invalid(text, "empty part"));
        if (i + 1 == tokens.size()) {
            auto key = key_name(trimmed);
            if (!key)
                return fail(invalid(text, fmt::format("unknown key \"{}\"", trimmed)));
            accelerator.key = std::move(*key);
            break;
        }
        // Modifier names are compared in lower case, so "SHIFT" and "Shift" both set shift.
        std::string const name = lower(trimmed);
        if (name == "shift")
            accelerator.shift = true;
        else if (name == "control" || name == "ctrl" || name == "cmd" || name == "command" || name == "cmdorctrl"
            || name == "commandorcontrol" || name == "cmdorcontrol" || name == "commandorctrl")
            accelerator.control = true;
        else if (name == "alt" || name == "option")
            accelerator.alt = true;
        else if (name == "super" || name == "meta")
            accelerator.super = true;
        else
            return fail(invalid(text, fmt::format("unknown modifier \"{}\"", trimmed)));
    }
    return accelerator;
}

}
