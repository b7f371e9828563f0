// Fuzzes the script template renderer: a template and a list of replacements, value ones
// written as JSON.parse('…') expressions and raw ones copied in. An expression must hold the
// JSON text inside one single-quoted literal that nothing in the text can close early.
//
// Input: the template on the first line, then one replacement per line, "placeholder=value".
// The value of a `__TEMPLATE_` placeholder is read as JSON when it parses, else taken as a JSON
// string (which fails to render when it is not UTF-8).
#include "fuzz/common/fuzz_input.hpp"
#include "support/template_renderer.hpp"

#include <vector>

using namespace corvane;

namespace {

// Undoes the quoting of json_parse_expression_from_text; nothing when the literal would end
// before its last character or an escape dangles.
std::optional<std::string> unquote(std::string_view expression)
{
    constexpr std::string_view open = "JSON.parse('";
    constexpr std::string_view close = "')";
    if (!expression.starts_with(open) || !expression.ends_with(close))
        return std::nullopt;
    auto const inner = expression.substr(open.size(), expression.size() - open.size() - close.size());
    std::string text;
    for (std::size_t i = 0; i < inner.size(); ++i) {
        if (inner[i] == '\'')
            return std::nullopt;
        if (inner[i] == '\\') {
            if (++i == inner.size())
                return std::nullopt;
        }
        text += inner[i];
    }
    return text;
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto [text, rest] = qdx::fuzz::split_once(qdx::fuzz::as_text(data, size), '\n');

    std::vector<support::TemplateReplacement> replacements;
    while (!rest.empty()) {
        auto [line, after] = qdx::fuzz::split_once(rest, '\n');
        rest = after;
        auto const [placeholder, value] = qdx::fuzz::split_once(line, '=');
        support::TemplateReplacement replacement { std::string(placeholder), std::string(value) };
        if (placeholder.starts_with("__TEMPLATE_")) {
            auto json = nlohmann::json::parse(value, nullptr, false);
            replacement.value = json.is_discarded() ? nlohmann::json(std::string(value)) : std::move(json);
            if (auto const expression = support::json_parse_expression(std::get<nlohmann::json>(replacement.value))) {
                auto const unquoted = unquote(*expression);
                QDX_FUZZ_CHECK(unquoted.has_value());
                QDX_FUZZ_CHECK(*unquoted == std::get<nlohmann::json>(replacement.value).dump());
            }
        }
        replacements.push_back(std::move(replacement));
    }

    auto const quoted = unquote(support::json_parse_expression_from_text(text));
    QDX_FUZZ_CHECK(quoted.has_value() && *quoted == text);

    auto const unchanged = support::render_template(text, {});
    QDX_FUZZ_CHECK(unchanged && *unchanged == text);

    (void)support::render_template(text, replacements);
    return 0;
}
