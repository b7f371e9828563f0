// Cutting a script template at its placeholders, and filling it.
#include "support/script_template.hpp"

#include <algorithm>

namespace corvane::support {

ScriptTemplate::ScriptTemplate(std::string_view text, std::initializer_list<std::string_view> names)
{
    // Drops only one final newline; any earlier ones stay in the script.
    if (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    constexpr std::string_view open = "__RAW_";
    constexpr std::string_view close = "__";
    std::size_t literal_start = 0;
    std::size_t search = 0;
    while (true) {
        auto const start = text.find(open, search);
        if (start == std::string_view::npos)
            break;
        auto const name_start = start + open.size();
        auto const end = text.find(close, name_start);
        // An opening without a closing `__` ends the scan, and the rest stays literal.
        if (end == std::string_view::npos)
            break;
        auto const name = text.substr(name_start, end - name_start);
        auto const found = std::find(names.begin(), names.end(), name);
        if (found == names.end()) {
            // Resumes just after `__RAW_`, so in `__RAW_x__RAW_a__` with names {a} the unknown `x`
            // stays literal and `a` is still found.
            search = name_start;
            continue;
        }
        // Pieces are views into `text`, so the template can be used only while that text lives.
        m_pieces.push_back({ text.substr(literal_start, start - literal_start), std::size_t(found - names.begin()) });
        literal_start = end + close.size();
        search = literal_start;
    }
    m_pieces.push_back({ text.substr(literal_start), std::string_view::npos });
}

std::string ScriptTemplate::fill(std::initializer_list<std::string_view> values) const
{
    // A slot with no matching value fills in as empty text.
    auto const value = [&](std::size_t slot) {
        return slot < values.size() ? *(values.begin() + slot) : std::string_view();
    };
    // Adds up the final size first, so the script is built with one allocation.
    std::size_t size = 0;
    for (auto const& piece : m_pieces)
        size += piece.literal.size() + (piece.slot == std::string_view::npos ? 0 : value(piece.slot).size());
    std::string script;
    script.reserve(size);
    for (auto const& piece : m_pieces) {
        script.append(piece.literal);
        if (piece.slot != std::string_view::npos)
            script.append(value(piece.slot));
    }
    return script;
}

}
