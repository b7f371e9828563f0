// Script template rendering.
#include "support/template_renderer.hpp"

#include <fmt/format.h>

namespace corvane::support {

namespace {

    // Only the prefix of a placeholder decides how its replacement is rendered. A placeholder with
    // neither of these two prefixes makes render_template fail.
    constexpr std::string_view value_prefix = "__TEMPLATE_";
    constexpr std::string_view raw_prefix = "__RAW_";

    // Replaces every occurrence, left to right, never looking into text it has just inserted, so
    // a value that happens to contain its own placeholder cannot loop or grow.
    std::string replace_all(std::string_view text, std::string_view placeholder, std::string_view with)
    {
        std::string out;
        out.reserve(text.size());
        std::size_t from = 0;
        while (true) {
            const std::size_t at = text.find(placeholder, from);
            if (at == std::string_view::npos)
                break;
            out.append(text.substr(from, at - from));
            out.append(with);
            // Advancing past the match in text, not in out, is what keeps inserted text out of
            // later searches. With an empty placeholder, from would never advance, and
            // render_template never passes one because each accepted placeholder starts with a
            // prefix.
            from = at + placeholder.size();
        }
        out.append(text.substr(from));
        return out;
    }

}

std::string json_parse_expression_from_text(std::string_view json_text)
{
    std::string out = "JSON.parse('";
    out.reserve(json_text.size() + 16);
    // Backslashes are doubled so JSON escapes such as \" or \n still reach JSON.parse once the
    // JavaScript string literal is read. Apostrophes are escaped so they cannot end the literal:
    // {"a":"it's"} becomes JSON.parse('{"a":"it\'s"}').
    for (const char c : json_text) {
        if (c == '\\' || c == '\'')
            out += '\\';
        out += c;
    }
    out += "')";
    return out;
}

Expected<std::string> json_parse_expression(const nlohmann::json& value)
{
    std::string text;
    try {
        text = value.dump();
    } catch (const std::exception& error) {
        // nlohmann refuses strings that are not UTF-8; that is a bad value, not a crash.
        return failure(fmt::format("cannot write the value as JSON: {}", error.what()));
    }
    return json_parse_expression_from_text(text);
}

Expected<std::string> render_template(std::string_view text, std::span<const TemplateReplacement> replacements)
{
    std::string current(text);
    // Each replacement runs on the output of the previous one, so a placeholder that appears
    // inside earlier inserted text is replaced too. The first kind mismatch or unwritable value
    // returns a failure and discards the partly rendered text.
    for (const auto& replacement : replacements) {
        const std::string_view placeholder = replacement.placeholder;
        std::string with;
        if (placeholder.starts_with(value_prefix)) {
            const auto* value = std::get_if<nlohmann::json>(&replacement.value);
            if (!value)
                return failure(fmt::format("the value placeholder {} was given text instead of a value", placeholder));
            auto expression = json_parse_expression(*value);
            if (!expression)
                return failure(fmt::format("{}: {}", placeholder, expression.error()));
            with = std::move(*expression);
        } else if (placeholder.starts_with(raw_prefix)) {
            const auto* raw = std::get_if<std::string>(&replacement.value);
            if (!raw)
                return failure(fmt::format("the raw placeholder {} was given a value instead of text", placeholder));
            with = *raw;
        } else {
            return failure(fmt::format("the placeholder `{}` is neither a value nor a raw placeholder", placeholder));
        }
        current = replace_all(current, placeholder, with);
    }
    return current;
}

}
