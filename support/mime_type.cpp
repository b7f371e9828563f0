// Media type parsing and serialization.
#include "support/mime_type.hpp"

#include "support/percent.hpp"

#include <algorithm>

namespace corvane::support {

namespace {

    bool is_http_whitespace(char32_t c) { return c == '\n' || c == '\r' || c == '\t' || c == ' '; }

    bool is_token_code_point(char32_t c)
    {
        if (c >= 'a' && c <= 'z')
            return true;
        if (c >= 'A' && c <= 'Z')
            return true;
        if (c >= '0' && c <= '9')
            return true;
        switch (c) {
        case '!':
        case '#':
        case '$':
        case '%':
        case '&':
        case '\'':
        case '*':
        case '+':
        case '-':
        case '.':
        case '^':
        case '_':
        case '`':
        case '|':
        case '~':
            return true;
        default:
            return false;
        }
    }

    // Accepts tab, visible ASCII and U+0080 to U+00FF; a parameter value holding any code point
    // above U+00FF is skipped by parse.
    bool is_quoted_string_code_point(char32_t c)
    {
        return c == '\t' || (c >= 0x20 && c <= 0x7E) || (c >= 0x80 && c <= 0xFF);
    }

    bool all_token(std::u32string_view text) { return std::all_of(text.begin(), text.end(), is_token_code_point); }

    // Folds only A to Z, so non-ASCII letters keep their case in names and in comparisons.
    char32_t ascii_lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

    std::string to_lower_utf8(std::u32string_view text)
    {
        std::string out;
        for (const char32_t c : text)
            append_utf8(out, ascii_lower(c));
        return out;
    }

    std::string to_utf8(std::u32string_view text)
    {
        std::string out;
        for (const char32_t c : text)
            append_utf8(out, c);
        return out;
    }

    std::u32string_view trim_trailing_whitespace(std::u32string_view text)
    {
        while (!text.empty() && is_http_whitespace(text.back()))
            text.remove_suffix(1);
        return text;
    }

    // Reads from `position` while `keep` holds and returns what was read.
    template <typename Keep> std::u32string_view collect(std::u32string_view input, std::size_t& position, Keep&& keep)
    {
        const std::size_t start = position;
        while (position < input.size() && keep(input[position]))
            ++position;
        return input.substr(start, position - start);
    }

    // The value of a quoted string starting at the `"` under `position`: backslash escapes are
    // undone, and an unterminated string simply ends with the input.
    std::u32string collect_quoted_value(std::u32string_view input, std::size_t& position)
    {
        std::u32string value;
        // Skips the opening quote. Example: `"a\"b"c;x` yields `a"b`, and `position` stops on `c`,
        // just after the closing quote.
        ++position;
        while (true) {
            value += collect(input, position, [](char32_t c) { return c != '"' && c != '\\'; });
            if (position >= input.size())
                break;
            const char32_t quote_or_backslash = input[position];
            ++position;
            if (quote_or_backslash == '\\') {
                // A backslash that is the last code point is kept as a literal backslash.
                if (position >= input.size()) {
                    value.push_back('\\');
                    break;
                }
                value.push_back(input[position]);
                ++position;
            } else {
                break;
            }
        }
        return value;
    }

    bool equal_ignoring_ascii_case(std::string_view a, std::string_view b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return ascii_lower(static_cast<unsigned char>(x)) == ascii_lower(static_cast<unsigned char>(y));
        });
    }

}

Expected<MimeType> MimeType::parse(std::string_view text)
{
    const std::u32string code_points = utf8_code_points(text);
    std::u32string_view input = code_points;
    // Leading and trailing HTTP whitespace is stripped from the whole input before the type is
    // read.
    while (!input.empty() && is_http_whitespace(input.front()))
        input.remove_prefix(1);
    input = trim_trailing_whitespace(input);

    std::size_t position = 0;
    // Everything before `/` must be a token, so `text /html` fails on the space.
    const auto type = collect(input, position, [](char32_t c) { return c != '/'; });
    if (type.empty() || !all_token(type))
        return failure("the media type has no valid type");
    if (position >= input.size())
        return failure("the media type has no subtype");
    ++position;
    // Trailing whitespace before `;` is dropped, but a leading space after `/` makes the subtype
    // fail the token check.
    const auto subtype = trim_trailing_whitespace(collect(input, position, [](char32_t c) { return c != ';'; }));
    if (subtype.empty() || !all_token(subtype))
        return failure("the media type has no valid subtype");

    MimeType mime;
    mime.m_type = to_lower_utf8(type);
    mime.m_subtype = to_lower_utf8(subtype);

    // Each pass begins with `position` on a `;`, since every branch below stops on one or at the
    // end.
    while (position < input.size()) {
        ++position; // the `;`
        collect(input, position, is_http_whitespace);
        const auto name_view = collect(input, position, [](char32_t c) { return c != ';' && c != '='; });
        if (position < input.size()) {
            // A name ended by `;` has no value; `continue` leaves `position` on that `;` for the
            // next pass.
            if (input[position] == ';')
                continue;
            ++position; // the `=`
        }
        // A name followed by `=` at the very end of the input has no value, and parsing stops.
        if (position >= input.size())
            break;

        std::u32string value;
        if (input[position] == '"') {
            value = collect_quoted_value(input, position);
            // Text between the closing quote and the next `;` is discarded, as `c` in the example
            // above.
            collect(input, position, [](char32_t c) { return c != ';'; });
        } else {
            value = trim_trailing_whitespace(collect(input, position, [](char32_t c) { return c != ';'; }));
            // An empty unquoted value is skipped, while an empty quoted value (`""`) is kept.
            if (value.empty())
                continue;
        }

        // These checks come after the value was consumed, so a rejected parameter still moves
        // `position` to the next `;`.
        if (name_view.empty() || !all_token(name_view))
            continue;
        if (!std::all_of(value.begin(), value.end(), is_quoted_string_code_point))
            continue;
        std::string name = to_lower_utf8(name_view);
        // Names are already lowercased, so in `text/plain;charset=a;CHARSET=b` the second is a
        // duplicate and charset stays `a`.
        const bool seen = std::any_of(mime.m_parameters.begin(), mime.m_parameters.end(),
            [&](const auto& parameter) { return parameter.first == name; });
        if (!seen)
            mime.m_parameters.emplace_back(std::move(name), to_utf8(value));
    }
    return mime;
}

std::string MimeType::serialize() const
{
    std::string out = essence();
    for (const auto& [name, value] : m_parameters) {
        out += ';';
        out += name;
        out += '=';
        // The test runs byte by byte; every byte of a non-ASCII character fails it, so such values
        // are quoted, as is an empty one.
        const bool token = !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
            return is_token_code_point(static_cast<unsigned char>(c));
        });
        if (token) {
            out += value;
            continue;
        }
        out += '"';
        for (const char c : value) {
            // Escaping `"` and `\` lets parse recover the value: `a"b` is written `"a\"b"`.
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        out += '"';
    }
    return out;
}

bool MimeType::same_as(const MimeType& other) const
{
    // Type, subtype and parameter values are compared ignoring ASCII case, so `charset=UTF-8`
    // equals `charset=utf-8`.
    if (!equal_ignoring_ascii_case(m_type, other.m_type) || !equal_ignoring_ascii_case(m_subtype, other.m_subtype))
        return false;
    if (m_parameters.size() != other.m_parameters.size())
        return false;
    // With names unique, as parse leaves them, equal counts plus a match for each parameter here
    // make the two parameter sets equal.
    return std::all_of(m_parameters.begin(), m_parameters.end(), [&](const auto& mine) {
        return std::any_of(other.m_parameters.begin(), other.m_parameters.end(), [&](const auto& theirs) {
            return equal_ignoring_ascii_case(mine.first, theirs.first)
                && equal_ignoring_ascii_case(mine.second, theirs.second);
        });
    });
}

}
