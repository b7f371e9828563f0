// Percent-encode sets of the URL Standard and the encoders built on them.
// Each byte of a multi-byte UTF-8 sequence is >= 0x80, so encoding byte by byte gives the same
// result as encoding the code point's UTF-8 form.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::url {

enum class EncodeSet : std::uint8_t {
    C0Control = 1 << 0,
    Fragment = 1 << 1,
    Query = 1 << 2,
    SpecialQuery = 1 << 3,
    Path = 1 << 4,
    Userinfo = 1 << 5,
    Component = 1 << 6,
    FormUrlencoded = 1 << 7,
};

namespace detail {

    // One bit per set for every byte; the sets nest, so each one starts from the set below it.
    constexpr std::array<std::uint8_t, 256> build_encode_table()
    {
        std::array<std::uint8_t, 256> table {};
        auto add = [&](EncodeSet set, auto&& contains) {
            for (int c = 0; c < 256; ++c) {
                if (contains(static_cast<unsigned char>(c)))
                    table[static_cast<std::size_t>(c)] |= static_cast<std::uint8_t>(set);
            }
        };
        auto in = [&](EncodeSet set, unsigned char c) {
            return (table[c] & static_cast<std::uint8_t>(set)) != 0;
        };
        add(EncodeSet::C0Control, [](unsigned char c) { return c < 0x20 || c > 0x7E; });
        add(EncodeSet::Fragment, [&](unsigned char c) {
            return in(EncodeSet::C0Control, c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        });
        add(EncodeSet::Query, [&](unsigned char c) {
            return in(EncodeSet::C0Control, c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
        });
        add(EncodeSet::SpecialQuery, [&](unsigned char c) { return in(EncodeSet::Query, c) || c == '\''; });
        add(EncodeSet::Path, [&](unsigned char c) {
            return in(EncodeSet::Query, c) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
        });
        add(EncodeSet::Userinfo, [&](unsigned char c) {
            return in(EncodeSet::Path, c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@'
                || (c >= '[' && c <= '^') || c == '|';
        });
        add(EncodeSet::Component, [&](unsigned char c) {
            return in(EncodeSet::Userinfo, c) || (c >= '$' && c <= '&') || c == '+' || c == ',';
        });
        add(EncodeSet::FormUrlencoded, [&](unsigned char c) {
            return in(EncodeSet::Component, c) || c == '!' || (c >= '\'' && c <= ')') || c == '~';
        });
        return table;
    }

    inline constexpr std::array<std::uint8_t, 256> encode_table = build_encode_table();

}

constexpr bool in_encode_set(unsigned char c, EncodeSet set)
{
    return (detail::encode_table[c] & static_cast<std::uint8_t>(set)) != 0;
}

inline void append_percent_encoded_byte(std::string& out, unsigned char c)
{
    constexpr char hex[] = "0123456789ABCDEF";
    const char encoded[3] = { '%', hex[c >> 4], hex[c & 0xF] };
    out.append(encoded, 3);
}

inline void append_encoded(std::string& out, unsigned char c, EncodeSet set)
{
    if (in_encode_set(c, set))
        append_percent_encoded_byte(out, c);
    else
        out.push_back(static_cast<char>(c));
}

// UTF-8 percent-encodes every byte of `text` that is in `set`.
inline void append_encoded(std::string& out, std::string_view text, EncodeSet set)
{
    for (const char c : text)
        append_encoded(out, static_cast<unsigned char>(c), set);
}

// Percent-decodes bytes: a '%' not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

}
