// UTF-8 helpers and the identifier code point test used by the URL Pattern tokenizer.
#include "support/urlpattern/unicode.hpp"

#include "support/url/utf8.hpp"

// PCRE2 needs the code unit width defined before its header is included; 8 selects the UTF-8 API.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace corvane::urlpattern::detail {

char32_t decode_utf8(std::string_view text, std::size_t index, std::size_t& next)
{
    auto const byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char const lead = byte(index);
    // next is set to one byte past index before any check, so every early U+FFFD return consumes
    // exactly one byte.
    next = index + 1;
    if (lead < 0x80)
        return lead;
    std::size_t length = 0;
    char32_t code_point = 0;
    char32_t minimum = 0;
    // The lead byte's high bits give the sequence length and its low bits start the code point.
    // For C3 A9 the lead gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code_point = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code_point = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code_point = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0xFFFD;
    }
    // A sequence cut off by the end of the text.
    if (index + length > text.size())
        return 0xFFFD;
    for (std::size_t i = 1; i < length; ++i) {
        unsigned char const continuation = byte(index + i);
        if ((continuation & 0xC0) != 0x80)
            return 0xFFFD;
        code_point = (code_point << 6) | (continuation & 0x3F);
    }
    // minimum rejects overlong forms: C0 80 decodes to 0, which is below 0x80. The other tests
    // reject values beyond U+10FFFF and UTF-16 surrogates.
    if (code_point < minimum || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))
        return 0xFFFD;
    next = index + length;
    return code_point;
}

void append_utf8(std::string& out, char32_t code_point) { url::append_utf8(out, code_point); }

namespace {

    // PCRE2 carries the Unicode tables we need, so non-ASCII identifier checks ask it instead of
    // keeping a copy of the property tables here.
    class PropertyTest {
    public:
        // A pattern that fails to compile leaves m_code null, and matches then answers false for
        // every code point.
        explicit PropertyTest(char const* pattern)
        {
            int error = 0;
            PCRE2_SIZE offset = 0;
            m_code = pcre2_compile(
                reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, PCRE2_UTF, &error, &offset, nullptr);
        }
        ~PropertyTest() { pcre2_code_free(m_code); }
        PropertyTest(PropertyTest const&) = delete;
        PropertyTest& operator=(PropertyTest const&) = delete;

        // The code point is encoded as UTF-8 and matched against the anchored pattern, with match
        // data created and freed on each call. A negative return code covers both no match and a
        // matching error.
        bool matches(char32_t code_point) const
        {
            if (!m_code)
                return false;
            std::string text;
            append_utf8(text, code_point);
            pcre2_match_data* data = pcre2_match_data_create_from_pattern(m_code, nullptr);
            if (!data)
                return false;
            int const rc
                = pcre2_match(m_code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data, nullptr);
            pcre2_match_data_free(data);
            return rc >= 0;
        }

    private:
        pcre2_code* m_code { nullptr };
    };

}

bool is_valid_name_code_point(char32_t cp, bool first)
{
    // ASCII is decided here without PCRE2. Letters, '$' and '_' may start a name; digits may only
    // continue one.
    if (cp < 0x80) {
        bool const letter = (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || cp == '$' || cp == '_';
        return first ? letter : letter || (cp >= '0' && cp <= '9');
    }
    if (cp >= 0xD800 && cp <= 0xDFFF)
        return false;
    if (first) {
        // Function-local statics compile each property pattern once, on first use.
        static PropertyTest const id_start("^\\p{ID_Start}$");
        return id_start.matches(cp);
    }
    // U+200C and U+200D are accepted explicitly after the first code point.
    if (cp == 0x200C || cp == 0x200D)
        return true;
    static PropertyTest const id_continue("^\\p{ID_Continue}$");
    return id_continue.matches(cp);
}

}
