// Domain to ASCII: the URL Standard's ASCII fast path, then UTS #46 through libidn2.
#include "support/url/url.hpp"

#include <cstdlib>

#include <idn2.h>

namespace corvane::url {

namespace {

    bool is_ascii(std::string_view text)
    {
        for (const char c : text) {
            if (static_cast<unsigned char>(c) >= 0x80)
                return false;
        }
        return true;
    }

    std::string ascii_lowercase(std::string_view text)
    {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + ('a' - 'A'));
        }
        return out;
    }

}

Expected<std::string> domain_to_ascii(std::string_view domain, bool be_strict)
{
    if (!be_strict && is_ascii(domain))
        return ascii_lowercase(domain);
    if (domain.find('\0') != std::string_view::npos)
        return support::failure("invalid URL: domain to ASCII failed");
    const std::string input(domain);
    char* output = nullptr;
    int flags = IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT;
    if (be_strict)
        flags |= IDN2_USE_STD3_ASCII_RULES;
    const int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(input.c_str()), reinterpret_cast<uint8_t**>(&output), flags);
    if (rc != IDN2_OK)
        return support::failure(std::string("invalid URL: domain to ASCII failed: ") + idn2_strerror(rc));
    std::string result(output);
    idn2_free(output);
    if (result.empty())
        return support::failure("invalid URL: domain to ASCII gave an empty host");
    return result;
}

}
