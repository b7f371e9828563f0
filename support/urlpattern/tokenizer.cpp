// Tokenizer of URL Pattern strings; indices are byte offsets into the UTF-8 input.
#include "support/urlpattern/tokenizer.hpp"

#include "support/urlpattern/unicode.hpp"

namespace corvane::urlpattern {

namespace {

    // Walks the input one code point at a time and appends one token per step to m_tokens. m_index
    // marks where the token being read starts, and m_next_index is the byte just past the current
    // code point.
    class Tokenizer {
    public:
        Tokenizer(std::string_view input, TokenizePolicy policy)
            : m_input(input)
            , m_policy(policy)
        {
        }

        support::Expected<std::vector<Token>> run();

    private:
        // decode_utf8 takes its index by value, so passing m_next_index as both the start and the
        // out-parameter moves it past the decoded code point and leaves that code point in
        // m_code_point.
        void get_next_code_point() { m_code_point = detail::decode_utf8(m_input, m_next_index, m_next_index); }
        void seek_and_get_next_code_point(std::size_t index)
        {
            m_next_index = index;
            get_next_code_point();
        }
        // The token's index is m_index, the start of the whole token including any leading ':' or
        // '('. Its value is only the slice at value_position of value_length bytes. m_index then
        // jumps to next_position, where the next token begins.
        void add_token(TokenType type, std::size_t next_position, std::size_t value_position, std::size_t value_length)
        {
            m_tokens.push_back({ type, m_index, std::string(m_input.substr(value_position, value_length)) });
            m_index = next_position;
        }
        void add_token_with_default_length(TokenType type, std::size_t next_position, std::size_t value_position)
        {
            add_token(type, next_position, value_position, next_position - value_position);
        }
        void add_token_with_default_position_and_length(TokenType type)
        {
            add_token_with_default_length(type, m_next_index, m_index);
        }
        // Returns false when the policy is strict: the caller then fails the whole tokenization.
        bool tokenizing_error(std::size_t next_position, std::size_t value_position)
        {
            if (m_policy == TokenizePolicy::Strict)
                return false;
            // In lenient mode the skipped span becomes one InvalidChar token and scanning resumes
            // at next_position. Every caller passes just the token's first character (the
            // backslash, ':' or '('), so the text after it is rescanned as ordinary tokens.
            add_token_with_default_length(TokenType::InvalidChar, next_position, value_position);
            return true;
        }
        static bool is_ascii(char32_t cp) { return cp < 0x80; }

        std::string_view m_input;
        TokenizePolicy m_policy;
        std::vector<Token> m_tokens;
        std::size_t m_index { 0 };
        std::size_t m_next_index { 0 };
        char32_t m_code_point { 0 };
    };

    support::Expected<std::vector<Token>> Tokenizer::run()
    {
        auto const fail
            = [](std::string_view what) { return support::failure("invalid pattern: " + std::string(what)); };
        // Each pass decodes at m_index again, and each branch adds one token that moves m_index
        // past what it read.
        while (m_index < m_input.size()) {
            seek_and_get_next_code_point(m_index);
            char32_t const cp = m_code_point;
            if (cp == '*') {
                add_token_with_default_position_and_length(TokenType::Asterisk);
                continue;
            }
            if (cp == '+' || cp == '?') {
                add_token_with_default_position_and_length(TokenType::OtherModifier);
                continue;
            }
            if (cp == '\\') {
                // A backslash as the last byte has nothing to escape.
                if (m_index == m_input.size() - 1) {
                    if (!tokenizing_error(m_next_index, m_index))
                        return fail("trailing backslash");
                    continue;
                }
                // The token's value is the escaped code point alone, without the backslash: for
                // "\." the value is "." and the next token starts two bytes later.
                std::size_t const escaped_index = m_next_index;
                get_next_code_point();
                add_token_with_default_length(TokenType::EscapedChar, m_next_index, escaped_index);
                continue;
            }
            if (cp == '{') {
                add_token_with_default_position_and_length(TokenType::Open);
                continue;
            }
            if (cp == '}') {
                add_token_with_default_position_and_length(TokenType::Close);
                continue;
            }
            if (cp == ':') {
                // Scans the longest run of identifier code points after ':', testing the first
                // against the start rule. The scan stops at the first code point that fails, so
                // ":id/x" yields a Name token "id" and '/' is read next.
                std::size_t name_position = m_next_index;
                std::size_t const name_start = name_position;
                while (name_position < m_input.size()) {
                    seek_and_get_next_code_point(name_position);
                    if (!detail::is_valid_name_code_point(m_code_point, name_position == name_start))
                        break;
                    name_position = m_next_index;
                }
                // A ':' with no valid identifier code point after it.
                if (name_position <= name_start) {
                    if (!tokenizing_error(name_start, m_index))
                        return fail("missing group name after ':'");
                    continue;
                }
                add_token_with_default_length(TokenType::Name, name_position, name_start);
                continue;
            }
            if (cp == '(') {
                // depth counts unclosed parentheses, starting at 1 for the opening '('. The group
                // ends at the ')' that brings it back to 0.
                int depth = 1;
                std::size_t regexp_position = m_next_index;
                std::size_t const regexp_start = regexp_position;
                bool error = false;
                while (regexp_position < m_input.size()) {
                    seek_and_get_next_code_point(regexp_position);
                    // Only ASCII may appear inside a regexp group, and the group may not begin
                    // with '?'.
                    if (!is_ascii(m_code_point) || (regexp_position == regexp_start && m_code_point == '?')) {
                        error = true;
                        break;
                    }
                    // An escape pair is consumed whole, so an escaped parenthesis does not change
                    // depth. The escaped character must also be ASCII.
                    if (m_code_point == '\\') {
                        if (regexp_position == m_input.size() - 1) {
                            error = true;
                            break;
                        }
                        get_next_code_point();
                        if (!is_ascii(m_code_point)) {
                            error = true;
                            break;
                        }
                        regexp_position = m_next_index;
                        continue;
                    }
                    if (m_code_point == ')') {
                        --depth;
                        if (depth == 0) {
                            regexp_position = m_next_index;
                            break;
                        }
                    } else if (m_code_point == '(') {
                        ++depth;
                        // A nested '(' must begin "(?", as in "(?:". The peek at the next code
                        // point is undone by restoring m_next_index, so the '?' is scanned
                        // normally on the next pass.
                        if (regexp_position == m_input.size() - 1) {
                            error = true;
                            break;
                        }
                        std::size_t const temporary_position = m_next_index;
                        get_next_code_point();
                        if (m_code_point != '?') {
                            error = true;
                            break;
                        }
                        m_next_index = temporary_position;
                    }
                    regexp_position = m_next_index;
                }
                // The input ran out before the closing ')'.
                if (!error && depth != 0)
                    error = true;
                // regexp_position is past the closing ')', so subtracting one more excludes it,
                // and "()" gives 0 and is rejected. For "(a)" at offset 0: regexp_start is 1,
                // regexp_position is 3, the length is 1 and the value is "a".
                if (!error && regexp_position - regexp_start - 1 == 0)
                    error = true;
                if (error) {
                    if (!tokenizing_error(regexp_start, m_index))
                        return fail("malformed regular expression group");
                    continue;
                }
                add_token(TokenType::Regexp, regexp_position, regexp_start, regexp_position - regexp_start - 1);
                continue;
            }
            // Any other code point, multi-byte ones included, becomes one Char token covering all
            // its bytes.
            add_token_with_default_position_and_length(TokenType::Char);
        }
        // The End token sits at the input's length with an empty value, so even an empty input
        // yields one token.
        add_token_with_default_length(TokenType::End, m_index, m_index);
        // m_tokens is moved out; tokenize builds a fresh Tokenizer for each call.
        return std::move(m_tokens);
    }

}

support::Expected<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy)
{
    return Tokenizer(input, policy).run();
}

}
