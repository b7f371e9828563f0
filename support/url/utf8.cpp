// UTF-8 helpers for the URL parser.
#include "support/url/utf8.hpp"

namespace corvane::url {

namespace {

    // Both an invalid sequence and a literal U+FFFD in the input come back as this value, so a
    // caller that must tell them apart has to look at the bytes consumed.
    constexpr char32_t replacement = 0xFFFD;

    // Reads one code point at `pos`, advancing it past the sequence or past the maximal invalid
    // subpart (then answering U+FFFD).
    char32_t next_code_point(std::string_view text, std::size_t& pos)
    {
        // Bytes are read as unsigned so the range checks against 0x80 and above work where char is
        // signed.
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
        // The lead byte is consumed first, so an invalid lead byte costs exactly one byte and
        // yields one replacement. The caller must ensure pos < text.size().
        const unsigned char lead = byte(pos++);
        if (lead < 0x80)
            return lead;
        int needed = 0;
        char32_t cp = 0;
        // The allowed range for the first continuation byte is narrowed below for some lead bytes.
        // This rejects overlong forms, surrogates and values above U+10FFFF before any more bytes
        // are read.
        unsigned char lower = 0x80;
        unsigned char upper = 0xBF;
        // C0 and C1 are left out because they could only encode code points below 0x80, which
        // would be overlong.
        if (lead >= 0xC2 && lead <= 0xDF) {
            needed = 1;
            cp = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            // E0 80 80 would be an overlong encoding of a code point below 0x800.
            if (lead == 0xE0)
                lower = 0xA0;
            // ED A0..BF would encode the surrogates D800 to DFFF.
            if (lead == 0xED)
                upper = 0x9F;
            needed = 2;
            cp = lead & 0xFu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            // F0 followed by a byte below 0x90 would be an overlong encoding of a code point below
            // 0x10000.
            if (lead == 0xF0)
                lower = 0x90;
            // F4 followed by a byte above 0x8F would exceed U+10FFFF.
            if (lead == 0xF4)
                upper = 0x8F;
            needed = 3;
            cp = lead & 0x7u;
        } else {
            return replacement;
        }
        while (needed > 0) {
            // A sequence cut off by the end of the text becomes a single replacement for all the
            // bytes read so far.
            if (pos >= text.size())
                return replacement;
            const unsigned char b = byte(pos);
            if (b < lower || b > upper)
                return replacement; // the offending byte starts the next sequence
            // Only the first continuation byte has a narrowed range.
            lower = 0x80;
            upper = 0xBF;
            // Take C3 A9: the lead gives cp = 3, then (3 << 6) | 0x29 = 0xE9.
            cp = (cp << 6) | (b & 0x3Fu);
            ++pos;
            --needed;
        }
        return cp;
    }

}

bool is_valid_utf8(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const std::size_t start = pos;
        // An invalid subpart can also be three bytes long, for example F0 90 80 followed by a bad
        // byte. So the length check alone is not enough, and the bytes are compared too.
        if (next_code_point(text, pos) == replacement) {
            // A literal U+FFFD is valid: it is exactly three bytes EF BF BD.
            if (pos - start != 3 || text.substr(start, 3) != "\xEF\xBF\xBD")
                return false;
        }
    }
    return true;
}

std::u32string decode_utf8(std::string_view text)
{
    std::u32string out;
    // A code point never takes less than one byte, so text.size() is an upper bound.
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size())
        out.push_back(next_code_point(text, pos));
    return out;
}

void append_utf8(std::string& out, char32_t cp)
{
    // For example, 0xE9 encodes as C3 A9 and 0x20AC as E2 82 AC.
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void append_repaired_utf8(std::string& out, std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t cp = next_code_point(text, pos);
        // Valid sequences are copied byte for byte. Each maximal invalid subpart becomes EF BF BD.
        // A literal U+FFFD is re-encoded as well, which gives the same three bytes.
        if (cp == replacement)
            append_utf8(out, cp);
        else
            out.append(text.substr(start, pos - start));
    }
}

}
