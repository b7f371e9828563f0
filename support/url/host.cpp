// Host parsing of the URL Standard.
#include "support/url/host.hpp"

#include "support/percent.hpp"
#include "support/url/percent_encode.hpp"
#include "support/url/utf8.hpp"

#include <algorithm>
#include <optional>

namespace corvane::url {

namespace {

    // These characters may never appear in any host; opaque hosts are checked against this set
    // alone.
    bool is_forbidden_host_code_point(unsigned char c)
    {
        switch (c) {
        case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
        case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
            return true;
        default:
            return false;
        }
    }

    bool is_forbidden_domain_code_point(unsigned char c)
    {
        // Domains also reject every C0 control, the percent sign and DEL; parse_host applies this
        // check after percent-decoding and domain to ASCII have run.
        return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
    }

    bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

    // The IPv4 number parser. Values that cannot fit an address saturate; the caller only needs
    // to know they are too large.
    std::optional<std::uint64_t> parse_ipv4_number(std::string_view input)
    {
        if (input.empty())
            return std::nullopt;
        unsigned radix = 10;
        // A 0x or 0X prefix selects hex, and a leading 0 on a longer part selects octal. So "0x"
        // alone parses as 0, "08" fails because 8 is not an octal digit, and a lone "0" stays
        // decimal.
        if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
            input.remove_prefix(2);
            radix = 16;
        } else if (input.size() >= 2 && input[0] == '0') {
            input.remove_prefix(1);
            radix = 8;
        }
        std::uint64_t value = 0;
        for (const char c : input) {
            int digit = support::hex_digit_value(c);
            if (digit < 0 || static_cast<unsigned>(digit) >= radix)
                return std::nullopt;
            value = value * radix + static_cast<unsigned>(digit);
            // Clamping to 2^32 keeps the next multiply within 64 bits (at most 2^32 * 16 + 15)
            // while still marking the number as too large for any address.
            if (value > 0xFFFFFFFFull)
                value = 0x100000000ull;
        }
        return value;
    }

    Expected<ParsedHost> parse_opaque_host(std::string_view input)
    {
        for (const char c : input) {
            if (is_forbidden_host_code_point(static_cast<unsigned char>(c)))
                return support::failure("invalid URL: forbidden host code point");
        }
        ParsedHost host { HostKind::Opaque, {} };
        host.serialized.reserve(input.size());
        append_encoded(host.serialized, input, EncodeSet::C0Control);
        if (host.serialized.empty())
            host.kind = HostKind::Empty;
        return host;
    }

}

std::string percent_decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a percent sign followed by two hex digits is decoded; a truncated or malformed one
        // such as "%4" or "%zz" is copied unchanged.
        if (text[i] == '%' && i + 2 < text.size() && support::hex_digit_value(text[i + 1]) >= 0
            && support::hex_digit_value(text[i + 2]) >= 0) {
            out.push_back(
                static_cast<char>(support::hex_digit_value(text[i + 1]) * 16 + support::hex_digit_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

bool ends_in_a_number(std::string_view domain)
{
    if (domain.empty())
        return false;
    // One trailing dot is ignored, so "1.2.3.4." is judged by its "4"; a domain that is only "."
    // has no last part.
    if (domain.back() == '.') {
        domain.remove_suffix(1);
        if (domain.empty())
            return false; // a single empty part
    }
    const std::size_t dot = domain.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
    // A purely decimal last part counts even if parse_ipv4 later rejects the whole host. Otherwise
    // the part must parse as a number, so "foo.0x1f" counts and "foo.0xg" does not.
    if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit))
        return true;
    return parse_ipv4_number(last).has_value();
}

Expected<std::uint32_t> parse_ipv4(std::string_view input)
{
    std::string_view parts[5];
    std::size_t count = 0;
    // Only one trailing dot is dropped, and only when something precedes it, so "1.." keeps an
    // empty last part and fails as not a number.
    if (!input.empty() && input.back() == '.' && input.size() > 1)
        input.remove_suffix(1);
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = input.find('.', start);
        // The count is checked before storing, so a fifth part fails before it is kept.
        if (count == 4)
            return support::failure("invalid URL: IPv4 address has too many parts");
        parts[count++] = input.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    std::uint64_t numbers[4] {};
    for (std::size_t i = 0; i < count; ++i) {
        const auto number = parse_ipv4_number(parts[i]);
        if (!number)
            return support::failure("invalid URL: IPv4 address part is not a number");
        numbers[i] = *number;
    }
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (numbers[i] > 255)
            return support::failure("invalid URL: IPv4 address part is out of range");
    }
    const std::uint64_t last = numbers[count - 1];
    // The last part fills every byte the earlier parts leave, so it must be below 256^(5 - count).
    // For "1.65535" (two parts), 65535 < 2^24 passes and the address is (1 << 24) + 65535,
    // serialized as 1.0.255.255.
    if (last >= (1ull << (8 * (5 - count))))
        return support::failure("invalid URL: IPv4 address is out of range");
    std::uint64_t address = last;
    for (std::size_t i = 0; i + 1 < count; ++i)
        address += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address)
{
    std::string out;
    out.reserve(15);
    for (int shift = 24; shift >= 0; shift -= 8) {
        // The four bytes are written from the most significant, in decimal without leading zeros.
        out += std::to_string((address >> shift) & 0xFF);
        if (shift > 0)
            out.push_back('.');
    }
    return out;
}

Expected<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input)
{
    const auto fail = [] { return support::failure("invalid URL: invalid IPv6 address"); };
    std::array<std::uint16_t, 8> address {};
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    const auto at = [&](std::size_t i) -> int { return i < input.size() ? static_cast<unsigned char>(input[i]) : -1; };

    // A leading colon must start "::". The compression point is recorded after piece_index has
    // already moved one piece in.
    if (at(pointer) == ':') {
        if (at(pointer + 1) != ':')
            return fail();
        pointer += 2;
        ++piece_index;
        compress = piece_index;
    }
    while (at(pointer) != -1) {
        if (piece_index == 8)
            return fail();
        // A colon here is the second colon of a "::", because the colon after each piece is
        // consumed below; a second "::" fails.
        if (at(pointer) == ':') {
            if (compress)
                return fail();
            ++pointer;
            ++piece_index;
            compress = piece_index;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // At most four hex digits are read. A fifth is neither ':', '.' nor the end, so the checks
        // below fail on "12345".
        while (length < 4 && at(pointer) != -1 && support::hex_digit_value(static_cast<char>(at(pointer))) >= 0) {
            value = value * 16 + static_cast<unsigned>(support::hex_digit_value(static_cast<char>(at(pointer))));
            ++pointer;
            ++length;
        }
        if (at(pointer) == '.') {
            if (length == 0)
                return fail();
            // A dot after the digits means an embedded IPv4 address. The pointer rewinds to reread
            // those digits as decimal, and the address needs two free pieces, hence the limit of
            // piece 6.
            pointer -= length;
            if (piece_index > 6)
                return fail();
            int numbers_seen = 0;
            while (at(pointer) != -1) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(pointer) == '.' && numbers_seen < 4)
                        ++pointer;
                    else
                        return fail();
                }
                if (at(pointer) < '0' || at(pointer) > '9')
                    return fail();
                while (at(pointer) >= '0' && at(pointer) <= '9') {
                    const auto number = static_cast<unsigned>(at(pointer) - '0');
                    // A part that began with 0 may not take more digits, so "01" fails. A part
                    // above 255 fails as soon as it passes 255.
                    if (!ipv4_piece)
                        ipv4_piece = number;
                    else if (*ipv4_piece == 0)
                        return fail();
                    else
                        ipv4_piece = *ipv4_piece * 10 + number;
                    if (*ipv4_piece > 255)
                        return fail();
                    ++pointer;
                }
                address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece_index;
            }
            if (numbers_seen != 4)
                return fail();
            break;
        }
        if (at(pointer) == ':') {
            ++pointer;
            // A colon that ends the input fails, so "1:" is rejected while "1::" reaches the
            // compression branch.
            if (at(pointer) == -1)
                return fail();
        } else if (at(pointer) != -1) {
            return fail();
        }
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    if (compress) {
        // The pieces written after the compression point move to the end of the array. For "1::2"
        // the pieces are [1,0,2,0,0,0,0,0] with compress 2; one swap exchanges pieces 7 and 2,
        // giving [1,0,0,0,0,0,0,2].
        std::size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return fail();
    }
    return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address)
{
    // The first longest run of two or more zero pieces is written as "::".
    std::optional<std::size_t> compress;
    // Starting at 1 means a single zero piece is never compressed, and the strict comparison keeps
    // the first of several equally long runs.
    std::size_t best_length = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < 8 && address[end] == 0)
            ++end;
        if (end - i > best_length) {
            best_length = end - i;
            compress = i;
        }
        i = end;
    }
    constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(41);
    out.push_back('[');
    for (std::size_t i = 0; i < 8; ++i) {
        if (compress && i == *compress) {
            // The piece before the run has already written its colon, so only a run at the start
            // needs both. The index then skips to the run's last piece.
            out += i == 0 ? "::" : ":";
            i += best_length - 1;
            continue;
        }
        const unsigned piece = address[i];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (piece >> shift) & 0xF;
            // Leading zero digits are dropped, but the last digit is always written, so a zero
            // piece outside the run prints as 0.
            if (digit != 0 || started || shift == 0) {
                out.push_back(hex[digit]);
                started = true;
            }
        }
        if (i != 7)
            out.push_back(':');
    }
    out.push_back(']');
    return out;
}

Expected<ParsedHost> parse_host(std::string_view input, bool is_opaque)
{
    // A bracketed host is parsed as IPv6 whether or not is_opaque is set.
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']' || input.size() < 2)
            return support::failure("invalid URL: unclosed IPv6 address");
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address)
            return tl::unexpected(address.error());
        return ParsedHost { HostKind::Ipv6, serialize_ipv6(*address) };
    }
    if (is_opaque)
        return parse_opaque_host(input);

    // Percent-decoding runs only when a '%' is present, so other hosts are used without a copy.
    std::string decoded_storage;
    std::string_view decoded = input;
    if (input.find('%') != std::string_view::npos) {
        decoded_storage = percent_decode(input);
        decoded = decoded_storage;
    }
    // Decoded bytes that are not valid UTF-8 are repaired before conversion instead of failing
    // here.
    Expected<std::string> ascii = [&]() -> Expected<std::string> {
        if (is_valid_utf8(decoded))
            return domain_to_ascii(decoded);
        std::string repaired;
        append_repaired_utf8(repaired, decoded);
        return domain_to_ascii(repaired);
    }();
    if (!ascii)
        return tl::unexpected(ascii.error());
    for (const char c : *ascii) {
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c)))
            return support::failure("invalid URL: forbidden domain code point");
    }
    // A domain whose last label is numeric must be a valid IPv4 address, or the host fails. For
    // example, "foo.09" fails here instead of being taken as a domain.
    if (ends_in_a_number(*ascii)) {
        const auto ipv4 = parse_ipv4(*ascii);
        if (!ipv4)
            return tl::unexpected(ipv4.error());
        return ParsedHost { HostKind::Ipv4, serialize_ipv4(*ipv4) };
    }
    // The empty check comes after the IPv4 branch, because ends_in_a_number is false for empty
    // text.
    if (ascii->empty())
        return support::failure("invalid URL: empty host");
    return ParsedHost { HostKind::Domain, std::move(*ascii) };
}

}
