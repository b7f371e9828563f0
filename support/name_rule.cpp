#include "support/name_rule.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>

namespace corvane::support {

namespace {

    bool is_ascii_name_byte(unsigned char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' || c == ':'
            || c == '_';
    }

    // Compiled once; a compiled PCRE2 pattern may be shared between threads, match data may not.
    class NamePattern {
    public:
        NamePattern()
        {
            // \A and \z: PCRE2's $ would also match before a final line feed.
            constexpr char pattern[] = "\\A[\\p{Alphabetic}\\p{N}\\-/:_]*\\z";
            int error_code = 0;
            PCRE2_SIZE error_offset = 0;
            m_code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, PCRE2_UTF | PCRE2_UCP,
                &error_code, &error_offset, nullptr);
            if (m_code)
                pcre2_jit_compile(m_code, PCRE2_JIT_COMPLETE);
        }
        ~NamePattern() { pcre2_code_free(m_code); }
        NamePattern(const NamePattern&) = delete;
        NamePattern& operator=(const NamePattern&) = delete;

        bool matches(std::string_view text) const
        {
            if (!m_code)
                return false;
            std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
                pcre2_match_data_create_from_pattern(m_code, nullptr), &pcre2_match_data_free);
            // Invalid UTF-8 makes pcre2_match fail with an error code, which counts as no match.
            return pcre2_match(m_code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data.get(), nullptr) >= 0;
        }

    private:
        pcre2_code* m_code { nullptr };
    };

}

bool is_valid_name(std::string_view name)
{
    bool ascii = true;
    for (char const c : name) {
        auto const byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            ascii = false;
            break;
        }
        if (!is_ascii_name_byte(byte))
            return false;
    }
    if (ascii)
        return true;
    static NamePattern const pattern;
    return pattern.matches(name);
}

}
