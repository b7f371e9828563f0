// Punycode (RFC 3492). libidn2 keeps its coder private, so the URL parser has its own.
#include "support/url/punycode.hpp"

#include <cstdint>

namespace corvane::url {

namespace {

    // Parameters of the Punycode bootstring. max_value bounds every 32-bit accumulator, and each
    // step that could pass it is checked before it runs.
    constexpr std::uint32_t base = 36;
    constexpr std::uint32_t t_min = 1;
    constexpr std::uint32_t t_max = 26;
    constexpr std::uint32_t skew = 38;
    constexpr std::uint32_t damp = 700;
    constexpr std::uint32_t initial_bias = 72;
    constexpr std::uint32_t initial_n = 0x80;
    constexpr std::uint32_t max_value = 0xFFFFFFFFu;

    // Rescales the bias after each inserted code point. Delta is divided by damp on the first call
    // and by 2 after that, then grows by delta/points. Each division by 35 while delta exceeds 455
    // adds 36 to k. Example: delta 1000, points 2, not first gives 500, then 750; 750/35 = 21 with
    // k = 36; the result is 36 + 36*21/59 = 48.
    std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first)
    {
        delta = first ? delta / damp : delta / 2;
        delta += delta / points;
        std::uint32_t k = 0;
        while (delta > ((base - t_min) * t_max) / 2) {
            delta /= base - t_min;
            k += base;
        }
        return k + (base - t_min + 1) * delta / (delta + skew);
    }

    // Digit values 0..25 map to 'a'..'z' and 26..35 map to '0'..'9'. Every caller passes a value
    // below base.
    char encode_digit(std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

    // Both letter cases give the same value, so decoding ignores case. Any other byte gives
    // nothing and fails the decode.
    std::optional<std::uint32_t> decode_digit(char c)
    {
        if (c >= '0' && c <= '9')
            return static_cast<std::uint32_t>(c - '0' + 26);
        if (c >= 'a' && c <= 'z')
            return static_cast<std::uint32_t>(c - 'a');
        if (c >= 'A' && c <= 'Z')
            return static_cast<std::uint32_t>(c - 'A');
        return std::nullopt;
    }

    // Threshold for digit position k, clamped to [1, 26]. With bias 72, k = 36 and k = 72 give 1,
    // k = 80 gives 8, and k = 108 gives 26.
    std::uint32_t threshold(std::uint32_t k, std::uint32_t bias)
    {
        return k <= bias ? t_min : (k >= bias + t_max ? t_max : k - bias);
    }

}

std::optional<std::string> punycode_encode(std::u32string_view input)
{
    std::string out;
    // Basic code points (below 0x80) are copied in order ahead of the '-' delimiter. The delimiter
    // is written only when at least one basic code point exists.
    for (const char32_t c : input) {
        if (c < 0x80)
            out.push_back(static_cast<char>(c));
    }
    const auto basic = static_cast<std::uint32_t>(out.size());
    std::uint32_t handled = basic;
    if (basic > 0)
        out.push_back('-');
    std::uint32_t n = initial_n;
    std::uint32_t delta = 0;
    std::uint32_t bias = initial_bias;
    // Each pass handles the smallest code point m not yet handled. Delta counts insertion
    // positions across all passes.
    while (handled < input.size()) {
        std::uint32_t m = max_value;
        for (const char32_t c : input) {
            if (c >= n && c < m)
                m = c;
        }
        // Checks that delta + (m - n) * (handled + 1) fits in 32 bits before computing it.
        if (m - n > (max_value - delta) / (handled + 1))
            return std::nullopt;
        delta += (m - n) * (handled + 1);
        n = m;
        for (const char32_t c : input) {
            // Every code point below n moves the insertion position by one. Wrapping to zero means
            // overflow.
            if (c < n && ++delta == 0)
                return std::nullopt;
            if (c != n)
                continue;
            std::uint32_t q = delta;
            // Writes q as a variable-length base-36 number. The first digit below its threshold
            // ends the number.
            for (std::uint32_t k = base;; k += base) {
                const std::uint32_t t = threshold(k, bias);
                if (q < t)
                    break;
                out.push_back(encode_digit(t + (q - t) % (base - t)));
                q = (q - t) / (base - t);
            }
            out.push_back(encode_digit(q));
            // Only the first adapt call after the basic code points uses damp.
            bias = adapt(delta, handled + 1, handled == basic);
            delta = 0;
            ++handled;
        }
        ++delta;
        ++n;
    }
    return out;
}

std::optional<std::u32string> punycode_decode(std::string_view input)
{
    std::u32string out;
    std::size_t start = 0;
    // Everything before the last '-' is the basic part and must be ASCII. Without a '-', the whole
    // input is deltas.
    const std::size_t last_delimiter = input.rfind('-');
    if (last_delimiter != std::string_view::npos) {
        for (std::size_t i = 0; i < last_delimiter; ++i) {
            if (static_cast<unsigned char>(input[i]) >= 0x80)
                return std::nullopt;
            out.push_back(static_cast<char32_t>(input[i]));
        }
        start = last_delimiter + 1;
    }
    std::uint32_t n = initial_n;
    std::uint32_t i = 0;
    std::uint32_t bias = initial_bias;
    // Each iteration reads one variable-length integer and adds it to i, the running insertion
    // index.
    for (std::size_t pos = start; pos < input.size();) {
        const std::uint32_t old_i = i;
        std::uint32_t w = 1;
        for (std::uint32_t k = base;; k += base) {
            if (pos >= input.size())
                return std::nullopt;
            const auto digit = decode_digit(input[pos++]);
            // Guards i += digit * w against overflow. The check at the end of the loop guards w *=
            // base - t.
            if (!digit || *digit > (max_value - i) / w)
                return std::nullopt;
            i += *digit * w;
            const std::uint32_t t = threshold(k, bias);
            if (*digit < t)
                break;
            if (w > max_value / (base - t))
                return std::nullopt;
            w *= base - t;
        }
        // length counts the code points after this insertion. i / length is how far n advances,
        // and i % length is the position. Example: with 3 code points and i = 10, length is 4, n
        // grows by 2 and i becomes 2.
        const auto length = static_cast<std::uint32_t>(out.size() + 1);
        bias = adapt(i - old_i, length, old_i == 0);
        if (i / length > max_value - n)
            return std::nullopt;
        n += i / length;
        i %= length;
        // Rejects values that are not Unicode scalar values, and basic code points, which never
        // appear as deltas.
        if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF) || n < 0x80)
            return std::nullopt;
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(i), static_cast<char32_t>(n));
        // The next insertion is counted from just after this one.
        ++i;
    }
    return out;
}

}
