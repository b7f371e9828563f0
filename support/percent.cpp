// Percent-decoding and lossy UTF-8 decoding.
#include "support/percent.hpp"

#include <cstdint>

namespace corvane::support {

namespace {

    constexpr char32_t replacement_character = 0xFFFD;

    // Calls `emit` with each code point of `bytes`. An ill-formed sequence ends at the first byte
    // that cannot continue it; that byte is then read again as the start of the next sequence,
    // so one bad byte never swallows a good character after it.
    template <typename Emit> void decode_utf8(std::string_view bytes, Emit&& emit)
    {
        std::size_t i = 0;
        const std::size_t size = bytes.size();
        while (i < size) {
            const auto lead = static_cast<std::uint8_t>(bytes[i]);
            if (lead < 0x80) {
                emit(static_cast<char32_t>(lead));
                ++i;
                continue;
            }
            std::size_t needed = 0;
            std::uint8_t lower = 0x80;
            std::uint8_t upper = 0xBF;
            char32_t code_point = 0;
            // C0 and C1 would start overlong forms, and 0x80 to 0xBF and F5 to FF cannot lead, so
            // each becomes one U+FFFD in the final branch.
            if (lead >= 0xC2 && lead <= 0xDF) {
                needed = 1;
                code_point = lead & 0x1Fu;
            } else if (lead >= 0xE0 && lead <= 0xEF) {
                needed = 2;
                code_point = lead & 0x0Fu;
                // E0 needs a second byte of at least A0 (no overlong form), and ED allows at most
                // 9F, which keeps out the surrogates D800 to DFFF.
                if (lead == 0xE0)
                    lower = 0xA0;
                else if (lead == 0xED)
                    upper = 0x9F;
            } else if (lead >= 0xF0 && lead <= 0xF4) {
                needed = 3;
                code_point = lead & 0x07u;
                // F0 needs at least 90 (no overlong form), and F4 allows at most 8F, which caps
                // the result at U+10FFFF.
                if (lead == 0xF0)
                    lower = 0x90;
                else if (lead == 0xF4)
                    upper = 0x8F;
            } else {
                emit(replacement_character);
                ++i;
                continue;
            }
            ++i;
            bool complete = true;
            for (std::size_t k = 0; k < needed; ++k) {
                if (i >= size) {
                    complete = false;
                    break;
                }
                const auto byte = static_cast<std::uint8_t>(bytes[i]);
                // On a bad byte `i` is not advanced, so that byte is read again as a new lead.
                // Example: E2 82 41 gives one U+FFFD for E2 82, then `A`.
                if (byte < lower || byte > upper) {
                    complete = false;
                    break;
                }
                // The narrowed bounds apply only to the first continuation byte.
                lower = 0x80;
                upper = 0xBF;
                // Example: E2 82 AC starts from 0x2, becomes 0x82, then (0x82 << 6) | 0x2C =
                // 0x20AC.
                code_point = (code_point << 6) | (byte & 0x3Fu);
                ++i;
            }
            emit(complete ? code_point : replacement_character);
        }
    }

}

std::string percent_decode(std::string_view input)
{
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        // `i + 2 < size` requires both digits to be present, so a trailing `%4` is kept as is.
        if (input[i] == '%' && i + 2 < input.size()) {
            const int high = hex_digit_value(input[i + 1]);
            const int low = hex_digit_value(input[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                // The decoded byte is not scanned again, so `%2541` becomes `%41`, not `A`.
                i += 2;
                continue;
            }
        }
        out.push_back(input[i]);
    }
    return out;
}

void append_utf8(std::string& out, char32_t code_point)
{
    if ((code_point >= 0xD800 && code_point <= 0xDFFF) || code_point > 0x10FFFF)
        code_point = replacement_character;
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        // Example U+00E9: 0xC0 | 0x03 = 0xC3, then 0x80 | 0x29 = 0xA9.
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

std::string utf8_lossy(std::string_view bytes)
{
    std::string out;
    // Only a starting size: each bad byte grows to the three bytes of U+FFFD.
    out.reserve(bytes.size());
    decode_utf8(bytes, [&](char32_t code_point) { append_utf8(out, code_point); });
    return out;
}

std::u32string utf8_code_points(std::string_view bytes)
{
    std::u32string out;
    // Every emitted code point uses at least one input byte, so this reservation is always enough.
    out.reserve(bytes.size());
    decode_utf8(bytes, [&](char32_t code_point) { out.push_back(code_point); });
    return out;
}

}
