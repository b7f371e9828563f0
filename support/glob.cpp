// Glob pattern parsing and matching.
#include "support/glob.hpp"

#include "support/percent.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace corvane::support {

// Works on code points, so a multibyte character counts as one for `?`, classes and ranges; the
// pattern text is kept alongside the tokens.
Expected<GlobPattern> GlobPattern::parse(std::string_view pattern)
{
    const std::u32string chars = utf8_code_points(pattern);
    GlobPattern glob;
    glob.m_text = std::string(pattern);

    std::size_t i = 0;
    while (i < chars.size()) {
        const char32_t c = chars[i];
        Token token;
        if (c == '*') {
            // Runs of stars mean the same as one and would only slow matching down.
            while (i < chars.size() && chars[i] == '*')
                ++i;
            token.kind = Token::Kind::AnySequence;
            glob.m_tokens.push_back(std::move(token));
            continue;
        }
        if (c == '?') {
            token.kind = Token::Kind::AnyOne;
            glob.m_tokens.push_back(std::move(token));
            ++i;
            continue;
        }
        // Any other code point, including `]` or `-` outside a class, becomes a literal token.
        if (c != '[') {
            token.literal = c;
            glob.m_tokens.push_back(std::move(token));
            ++i;
            continue;
        }

        // Kept for the unclosed-class message; positions in errors are code-point indices, not
        // bytes.
        const std::size_t open = i;
        token.kind = Token::Kind::Class;
        ++i;
        if (i < chars.size() && chars[i] == '!') {
            token.negated = true;
            ++i;
        }
        // A `]` right after the opening (or after `!`) is a member, so `[]]` and `[!]]` work.
        bool first = true;
        bool closed = false;
        while (i < chars.size()) {
            const char32_t member = chars[i];
            if (member == ']' && !first) {
                closed = true;
                ++i;
                break;
            }
            first = false;
            // A range needs a `-` and a last code point that is not `]`: in `[a-]` both `a` and
            // `-` are members, and `[a-` at the end is two members followed by the unclosed error.
            if (i + 2 < chars.size() && chars[i + 1] == '-' && chars[i + 2] != ']') {
                const char32_t last = chars[i + 2];
                // A reversed range such as `z-a` fails the parse instead of matching nothing.
                if (last < member)
                    return failure(fmt::format("invalid range in the character class at position {}", i));
                token.ranges.emplace_back(member, last);
                i += 3;
            } else {
                token.ranges.emplace_back(member, member);
                ++i;
            }
        }
        // `[]` also lands here, since its `]` counts as a member and nothing closes the class.
        if (!closed)
            return failure(fmt::format("unclosed character class at position {}", open));
        glob.m_tokens.push_back(std::move(token));
    }
    return glob;
}

// Text is decoded the same way as the pattern, so both are compared code point by code point.
bool GlobPattern::matches(std::string_view text) const { return matches_code_points(utf8_code_points(text)); }

bool GlobPattern::matches_code_points(std::u32string_view text) const
{
    const auto single = [](const Token& token, char32_t c) {
        switch (token.kind) {
        case Token::Kind::Literal:
            return token.literal == c;
        case Token::Kind::AnyOne:
            return true;
        case Token::Kind::Class: {
            const bool in = std::any_of(token.ranges.begin(), token.ranges.end(),
                [c](const auto& range) { return c >= range.first && c <= range.second; });
            // Negation flips membership: `[!a-c]` matches any code point outside a to c.
            return in != token.negated;
        }
        case Token::Kind::AnySequence:
            break;
        }
        // AnySequence never reaches here through the loop below, which handles stars before
        // calling single.
        return false;
    };

    // Only `*` can match a variable length, so remembering the latest star is enough: on a
    // mismatch the star takes one more character and matching resumes after it. Linear in
    // practice and never exponential.
    std::size_t t = 0;
    std::size_t p = 0;
    std::size_t star = m_tokens.size();
    std::size_t star_text = 0;
    // Tracing `a*b` on "axb": `a` matches, the star is recorded at text 1, `x` fails against `b`
    // so the star takes it and t moves to 2, then `b` matches and all tokens are used.
    while (t < text.size()) {
        if (p < m_tokens.size() && m_tokens[p].kind == Token::Kind::AnySequence) {
            star = p++;
            star_text = t;
        } else if (p < m_tokens.size() && single(m_tokens[p], text[t])) {
            ++p;
            ++t;
        } else if (star != m_tokens.size()) {
            // The latest star absorbs one more character; earlier stars never need revisiting.
            p = star + 1;
            t = ++star_text;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest, so `abc*` matches "abc"; an empty pattern matches only
    // empty text.
    while (p < m_tokens.size() && m_tokens[p].kind == Token::Kind::AnySequence)
        ++p;
    return p == m_tokens.size();
}

}
