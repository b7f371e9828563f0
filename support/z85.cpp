// Z85 encoding and decoding.
#include "support/z85.hpp"

#include <array>
#include <cstdint>

namespace corvane::support {

namespace {

    constexpr std::string_view alphabet
        = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
    static_assert(alphabet.size() == 85);

    // Builds the reverse lookup at compile time. Each alphabet character maps to its index and
    // every other byte maps to -1, which z85_decode rejects.
    constexpr std::array<int, 256> make_decoder()
    {
        std::array<int, 256> table {};
        for (auto& entry : table)
            entry = -1;
        for (std::size_t i = 0; i < alphabet.size(); ++i)
            table[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
        return table;
    }

    constexpr std::array<int, 256> decoder = make_decoder();

}

Expected<std::string> z85_encode(std::span<const std::byte> bytes)
{
    if (bytes.size() % 4 != 0)
        return failure("Z85 input length must be a multiple of 4");
    std::string out;
    // Every 4 input bytes become exactly 5 characters, so the output size is known before the
    // loop.
    out.reserve(bytes.size() / 4 * 5);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < 4; ++k)
            value = (value << 8) | std::to_integer<std::uint32_t>(bytes[i + k]);
        char group[5];
        // The group is filled from its last character backwards, so the least significant base-85
        // digit ends up last. A value of 0 encodes as five '0' characters.
        for (int k = 4; k >= 0; --k) {
            group[k] = alphabet[value % 85];
            value /= 85;
        }
        out.append(group, 5);
    }
    return out;
}

Expected<std::vector<std::byte>> z85_decode(std::string_view text)
{
    if (text.size() % 5 != 0)
        return failure("Z85 text length must be a multiple of 5");
    std::vector<std::byte> out;
    out.reserve(text.size() / 5 * 4);
    for (std::size_t i = 0; i < text.size(); i += 5) {
        // Five digits can reach 85^5 - 1 = 4437053124, which is above 2^32 - 1. The 64-bit
        // accumulator holds that value without wrapping, so the range check below can see it.
        std::uint64_t value = 0;
        for (std::size_t k = 0; k < 5; ++k) {
            const int digit = decoder[static_cast<unsigned char>(text[i + k])];
            if (digit < 0)
                return failure("Z85 text holds a character outside its alphabet");
            value = value * 85 + static_cast<std::uint64_t>(digit);
        }
        if (value > 0xFFFFFFFFu)
            return failure("Z85 group does not fit in 32 bits");
        // Emits the 32-bit value big-endian, the inverse of the packing in z85_encode.
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<std::byte>((value >> shift) & 0xFF));
    }
    return out;
}

}
