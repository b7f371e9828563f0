// Renders the page-side script templates: value placeholders (`__TEMPLATE_name__`) become a
// `JSON.parse('…')` expression of the value, raw placeholders (`__RAW_name__`) are replaced by
// their text character for character. Replacements are applied one after the other in the
// order given, each on the result of the previous one; every occurrence is replaced and a
// placeholder missing from the text is simply not replaced. Pure functions, any thread.
#pragma once

#include "support/expected.hpp"

#include <nlohmann/json.hpp>

#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace corvane::support {

struct TemplateReplacement {
    std::string placeholder;                       // "__TEMPLATE_os_name__" or "__RAW_core_script__"
    std::variant<nlohmann::json, std::string> value; // a JSON value for `__TEMPLATE_`, text for `__RAW_`
};

// Fails when a value cannot be written as JSON (text that is not UTF-8), or when a replacement's
// kind does not match its placeholder's prefix.
Expected<std::string> render_template(std::string_view text, std::span<const TemplateReplacement> replacements);

// The JavaScript expression for a value placeholder: the compact JSON text with every backslash
// and apostrophe preceded by a backslash, inside `JSON.parse('…')`. Fails like render_template.
Expected<std::string> json_parse_expression(const nlohmann::json& value);
// The same for JSON text that is already serialized.
std::string json_parse_expression_from_text(std::string_view json_text);

}
