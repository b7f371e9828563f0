// Domain to ASCII: the URL Standard's ASCII fast path, then UTS #46 through libidn2.
//
// libidn2's lookup is stricter than UTS #46 as the URL Standard runs it: it also applies IDNA2008's
// code point rules (rejecting symbols such as U+2665), the hyphen rules and the DNS length limits,
// none of which a browser applies. When the lookup fails only for such a reason, the domain goes
// through a lenient path: libidn2's transitional mapping (which skips the IDNA2008 code point
// rules) on the runs of each label between characters that map to themselves and never combine
// with a neighbour (hyphens, digits, the deviation characters), then our own Punycode.
#include "support/url/punycode.hpp"
#include "support/url/url.hpp"
#include "support/url/utf8.hpp"

#include <cstdlib>
#include <memory>

#include <idn2.h>

namespace corvane::url {

namespace {

    struct FreeIdn2 {
        void operator()(char* p) const { idn2_free(p); }
    };

    Expected<std::string> idna_failure() { return support::failure("invalid URL: domain to ASCII failed"); }

    bool is_ascii(std::string_view text)
    {
        for (const char c : text) {
            if (static_cast<unsigned char>(c) >= 0x80)
                return false;
        }
        return true;
    }

    bool is_ascii(std::u32string_view text)
    {
        for (const char32_t c : text) {
            if (c >= 0x80)
                return false;
        }
        return true;
    }

    char32_t ascii_lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

    std::string ascii_lowercase(std::string_view text)
    {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + ('a' - 'A'));
        }
        return out;
    }

    std::string to_utf8(std::u32string_view text)
    {
        std::string out;
        out.reserve(text.size());
        for (const char32_t c : text)
            append_utf8(out, c);
        return out;
    }

    // Runs libidn2's lookup; answers its status and, on success, its output.
    int lookup(const std::string& input, int flags, std::string& output)
    {
        char* raw = nullptr;
        const int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(input.c_str()), reinterpret_cast<uint8_t**>(&raw), flags);
        const std::unique_ptr<char, FreeIdn2> owned(raw);
        if (rc == IDN2_OK && raw)
            output = raw;
        return rc;
    }

    // Failures that come from rules the URL Standard does not apply (CheckHyphens and
    // VerifyDnsLength are off) or from IDNA2008's stricter code point table.
    bool is_lenient_failure(int rc)
    {
        switch (rc) {
        case IDN2_DISALLOWED:
        case IDN2_UNASSIGNED:
        case IDN2_HYPHEN_STARTEND:
        case IDN2_2HYPHEN:
        case IDN2_TOO_BIG_DOMAIN:
        case IDN2_TOO_BIG_LABEL:
        case IDN2_PUNYCODE_BIG_OUTPUT:
            return true;
        default:
            return false;
        }
    }

    bool is_label_separator(char32_t c) { return c == U'.' || c == 0x3002 || c == 0xFF0E || c == 0xFF61; }

    constexpr char32_t zwnj = 0x200C;
    constexpr char32_t zwj = 0x200D;

    // Code points that map to themselves (ASCII letters after lowercasing) and never take part in
    // normalization with a neighbour, so a label may be cut around them. The deviation characters
    // are among them: transitional mapping would otherwise replace them. An ASCII letter (or <, =, >)
    // is one only when no non-ASCII code point follows it, which could be a mark composing with it.
    bool is_cut_point(std::u32string_view label, std::size_t i)
    {
        const char32_t c = label[i];
        if (c == 0xDF || c == 0x3C2 || c == zwnj || c == zwj)
            return true;
        if (c >= 0x80)
            return false;
        const bool composes = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '<' || c == '=' || c == '>';
        return !composes || i + 1 == label.size() || label[i + 1] < 0x80;
    }

    // The joiners are allowed only in their contexts (a virama before, or joining letters around a
    // ZWNJ). Hyphens never join, so the context of a joiner lies within the hyphen-free stretch
    // around it; libidn2 judges that stretch, which cannot trip its hyphen rules.
    bool joiners_in_context(std::u32string_view label)
    {
        for (std::size_t i = 0; i < label.size(); ++i) {
            if (label[i] != zwnj && label[i] != zwj)
                continue;
            std::size_t start = i;
            while (start > 0 && label[start - 1] != U'-')
                --start;
            std::size_t end = i + 1;
            while (end < label.size() && label[end] != U'-')
                ++end;
            if (start == i)
                return false; // nothing before the joiner to allow it
            std::string ignored;
            if (lookup(to_utf8(label.substr(start, end - start)), IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT, ignored) == IDN2_CONTEXTJ)
                return false;
        }
        return true;
    }

    // Maps one run through libidn2's transitional lookup and decodes its A-labels back.
    bool append_mapped_run(std::u32string& mapped, std::u32string_view run, bool at_label_start)
    {
        if (run.empty())
            return true;
        std::string output;
        const int rc = lookup(to_utf8(run), IDN2_TRANSITIONAL | IDN2_NFC_INPUT, output);
        if (rc == IDN2_LEADING_COMBINING && !at_label_start) {
            // The mark follows a cut point inside the label, so it does not lead the label. A digit
            // in front never composes with it and is dropped again after mapping.
            std::u32string prefixed = U"0";
            prefixed += run;
            std::u32string with_digit;
            if (!append_mapped_run(with_digit, prefixed, true) || with_digit.empty() || with_digit.front() != U'0')
                return false;
            mapped.append(with_digit, 1);
            return true;
        }
        if (rc != IDN2_OK)
            return false;
        std::size_t start = 0;
        while (start <= output.size()) {
            std::size_t dot = output.find('.', start);
            if (dot == std::string::npos)
                dot = output.size();
            const std::string_view part = std::string_view(output).substr(start, dot - start);
            if (part.size() >= 4 && part.substr(0, 4) == "xn--") {
                const auto decoded = punycode_decode(part.substr(4));
                if (!decoded)
                    return false;
                mapped += *decoded;
            } else {
                for (const char c : part)
                    mapped.push_back(static_cast<char32_t>(static_cast<unsigned char>(c)));
            }
            if (dot < output.size())
                mapped.push_back(U'.');
            start = dot + 1;
        }
        return true;
    }

    std::optional<std::u32string> map_label(std::u32string_view label)
    {
        std::u32string mapped;
        std::size_t run_start = 0;
        for (std::size_t i = 0; i <= label.size(); ++i) {
            if (i < label.size() && !is_cut_point(label, i))
                continue;
            if (!append_mapped_run(mapped, label.substr(run_start, i - run_start), run_start == 0))
                return std::nullopt;
            if (i < label.size())
                mapped.push_back(ascii_lower(label[i]));
            run_start = i + 1;
        }
        if (!joiners_in_context(mapped))
            return std::nullopt;
        return mapped;
    }

    // An A-label in a domain that is not all ASCII: it must decode to a valid, non-ASCII label.
    bool is_valid_a_label(std::string_view label)
    {
        const auto decoded = punycode_decode(label.substr(4));
        if (!decoded || decoded->empty() || is_ascii(*decoded))
            return false;
        std::string output;
        const int rc = lookup(to_utf8(*decoded), IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT, output);
        if (rc == IDN2_OK)
            return output == label;
        if (!is_lenient_failure(rc))
            return false;
        const auto mapped = map_label(*decoded);
        return mapped && *mapped == *decoded;
    }

    Expected<std::string> lenient_to_ascii(std::string_view domain)
    {
        const std::u32string code_points = decode_utf8(domain);
        std::string out;
        std::size_t start = 0;
        while (start <= code_points.size()) {
            std::size_t end = start;
            while (end < code_points.size() && !is_label_separator(code_points[end]))
                ++end;
            const std::u32string_view label = std::u32string_view(code_points).substr(start, end - start);
            if (is_ascii(label)) {
                const std::string ascii = ascii_lowercase(to_utf8(label));
                if (ascii.size() >= 4 && ascii.substr(0, 4) == "xn--" && !is_valid_a_label(ascii))
                    return idna_failure();
                out += ascii;
            } else {
                const auto mapped = map_label(label);
                if (!mapped)
                    return idna_failure();
                if (is_ascii(*mapped)) {
                    out += to_utf8(*mapped);
                } else {
                    // A mapped label may itself hold dots; each piece becomes its own label.
                    std::size_t piece_start = 0;
                    while (piece_start <= mapped->size()) {
                        std::size_t piece_end = mapped->find(U'.', piece_start);
                        if (piece_end == std::u32string::npos)
                            piece_end = mapped->size();
                        const auto piece = std::u32string_view(*mapped).substr(piece_start, piece_end - piece_start);
                        if (is_ascii(piece)) {
                            out += to_utf8(piece);
                        } else {
                            const auto encoded = punycode_encode(piece);
                            if (!encoded)
                                return idna_failure();
                            out += "xn--";
                            out += *encoded;
                        }
                        if (piece_end < mapped->size())
                            out.push_back('.');
                        piece_start = piece_end + 1;
                    }
                }
            }
            if (end < code_points.size())
                out.push_back('.');
            start = end + 1;
        }
        return out;
    }

    // Mappings the current UTS #46 table has and libidn2's older one lacks: U+1E9E to U+00DF (its
    // older table maps it to "ss") and the Georgian capitals U+10A0-U+10C5, U+10C7 and U+10CD to
    // their small forms U+2D00-U+2D2D (its older table rejects them).
    std::string with_newer_mappings(std::string_view domain)
    {
        if (domain.find("\xE1\xBA\x9E") == std::string_view::npos && domain.find("\xE1\x82") == std::string_view::npos
            && domain.find("\xE1\x83") == std::string_view::npos)
            return std::string(domain);
        std::string out;
        out.reserve(domain.size());
        for (const char32_t c : decode_utf8(domain)) {
            if (c == 0x1E9E)
                append_utf8(out, 0xDF);
            else if ((c >= 0x10A0 && c <= 0x10C5) || c == 0x10C7 || c == 0x10CD)
                append_utf8(out, c - 0x10A0 + 0x2D00);
            else
                append_utf8(out, c);
        }
        return out;
    }

}

Expected<std::string> domain_to_ascii(std::string_view domain, bool be_strict)
{
    if (!be_strict && is_ascii(domain))
        return ascii_lowercase(domain);
    if (domain.find('\0') != std::string_view::npos)
        return idna_failure();

    const std::string input = with_newer_mappings(domain);
    std::string output;
    const int rc = lookup(input, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT | (be_strict ? IDN2_USE_STD3_ASCII_RULES : 0), output);
    Expected<std::string> result = output;
    if (rc != IDN2_OK) {
        if (be_strict || !is_lenient_failure(rc))
            return idna_failure();
        result = lenient_to_ascii(input);
        if (!result)
            return result;
    }
    if (result->empty())
        return idna_failure();
    return result;
}

}
