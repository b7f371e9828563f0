// Pattern string parser and the regexp / pattern string generators.
#include "support/urlpattern/pattern_parser.hpp"

#include "support/urlpattern/tokenizer.hpp"
#include "support/urlpattern/unicode.hpp"

#include <algorithm>

namespace corvane::urlpattern {

namespace {

    // The same ".*" string is emitted for full wildcards and compared against custom regexps in
    // add_part, so a group written as "(.*)" is stored as a FullWildcard just like "*".
    constexpr std::string_view full_wildcard_regexp = ".*";

    // Builds a lazy one-or-more class that excludes the delimiter. For example, delimiter "/"
    // yields "[^\/]+?", because escape_regexp_string escapes '/'.
    std::string segment_wildcard_regexp(PatternOptions const& options)
    {
        return "[^" + escape_regexp_string(options.delimiter_code_point) + "]+?";
    }

    // PartModifier::None maps to the empty string, so callers can append the result
    // unconditionally.
    std::string_view modifier_string(PartModifier modifier)
    {
        switch (modifier) {
        case PartModifier::Optional:
            return "?";
        case PartModifier::ZeroOrMore:
            return "*";
        case PartModifier::OneOrMore:
            return "+";
        case PartModifier::None:
            break;
        }
        return "";
    }

    // Walks the token vector once with the cursor m_index. Consecutive literal characters collect
    // in m_pending_fixed_value and are flushed as one FixedText part before any group part is
    // added, so parts stay in source order. m_options and m_encode are held by reference, so the
    // parser must not outlive the objects passed to its constructor.
    class PatternParser {
    public:
        PatternParser(std::vector<Token> tokens, PatternOptions const& options, EncodingCallback const& encode)
            : m_tokens(std::move(tokens))
            , m_options(options)
            , m_encode(encode)
            , m_segment_wildcard(segment_wildcard_regexp(options))
        {
        }

        support::Expected<std::vector<Part>> run();

    private:
        // Advances only on a type match; otherwise it returns nullptr and leaves m_index
        // unchanged. The returned pointers stay valid because m_tokens is never modified after
        // construction.
        Token const* try_consume(TokenType type)
        {
            if (m_index >= m_tokens.size() || m_tokens[m_index].type != type)
                return nullptr;
            return &m_tokens[m_index++];
        }
        Token const* try_consume_modifier()
        {
            if (auto const* token = try_consume(TokenType::OtherModifier))
                return token;
            return try_consume(TokenType::Asterisk);
        }
        // An asterisk counts as a wildcard only when no name precedes it. After a name, "*" is
        // left for try_consume_modifier, so ":a*" is name a with ZeroOrMore, while a bare "*" is a
        // full wildcard.
        Token const* try_consume_regexp_or_wildcard(Token const* name_token)
        {
            auto const* token = try_consume(TokenType::Regexp);
            if (!name_token && !token)
                token = try_consume(TokenType::Asterisk);
            return token;
        }
        // Returns an empty string when the next token is neither Char nor EscapedChar.
        std::string consume_text()
        {
            std::string result;
            while (true) {
                auto const* token = try_consume(TokenType::Char);
                if (!token)
                    token = try_consume(TokenType::EscapedChar);
                if (!token)
                    break;
                result += token->value;
            }
            return result;
        }
        support::Expected<void> maybe_add_part_from_pending_fixed_value();
        support::Expected<void> add_part(std::string prefix, Token const* name_token, Token const* regexp_or_wildcard,
            std::string suffix, Token const* modifier_token);

        std::vector<Token> m_tokens;
        PatternOptions const& m_options;
        EncodingCallback const& m_encode;
        std::string m_segment_wildcard;
        std::vector<Part> m_parts;
        std::string m_pending_fixed_value;
        std::size_t m_index { 0 };
        std::size_t m_next_numeric_name { 0 };
    };

    // If encoding fails, the pending text is kept and the error is returned; it is cleared only on
    // success.
    support::Expected<void> PatternParser::maybe_add_part_from_pending_fixed_value()
    {
        if (m_pending_fixed_value.empty())
            return {};
        auto encoded = m_encode(m_pending_fixed_value);
        if (!encoded)
            return tl::unexpected(encoded.error());
        m_pending_fixed_value.clear();
        m_parts.push_back({ PartType::FixedText, std::move(*encoded), PartModifier::None, {}, {}, {} });
        return {};
    }

    support::Expected<void> PatternParser::add_part(std::string prefix, Token const* name_token,
        Token const* regexp_or_wildcard, std::string suffix, Token const* modifier_token)
    {
        // Any modifier token value other than "?", "*" or "+" leaves the modifier as None.
        PartModifier modifier = PartModifier::None;
        if (modifier_token) {
            if (modifier_token->value == "?")
                modifier = PartModifier::Optional;
            else if (modifier_token->value == "*")
                modifier = PartModifier::ZeroOrMore;
            else if (modifier_token->value == "+")
                modifier = PartModifier::OneOrMore;
        }
        // A brace group holding only text with no modifier, such as "{abc}", is not a separate
        // part. Its text joins the pending literal so it merges with the surrounding text.
        if (!name_token && !regexp_or_wildcard && modifier == PartModifier::None) {
            m_pending_fixed_value += prefix;
            return {};
        }
        // Pending text must become a part before this one so the part order matches the source.
        if (auto added = maybe_add_part_from_pending_fixed_value(); !added)
            return added;
        // A modified group with text only, such as "{abc}?", becomes a FixedText part carrying the
        // modifier. An empty "{}?" adds nothing.
        if (!name_token && !regexp_or_wildcard) {
            if (prefix.empty())
                return {};
            auto encoded = m_encode(prefix);
            if (!encoded)
                return tl::unexpected(encoded.error());
            m_parts.push_back({ PartType::FixedText, std::move(*encoded), modifier, {}, {}, {} });
            return {};
        }
        std::string regexp_value;
        if (!regexp_or_wildcard)
            regexp_value = m_segment_wildcard;
        else if (regexp_or_wildcard->type == TokenType::Asterisk)
            regexp_value = full_wildcard_regexp;
        else
            regexp_value = regexp_or_wildcard->value;
        // A custom regexp equal to either wildcard form is normalised into the wildcard type with
        // an empty value. This makes ":id(.*)" and ":id*"-style wildcards store identically.
        PartType type = PartType::Regexp;
        if (regexp_value == m_segment_wildcard) {
            type = PartType::SegmentWildcard;
            regexp_value.clear();
        } else if (regexp_value == full_wildcard_regexp) {
            type = PartType::FullWildcard;
            regexp_value.clear();
        }
        // Unnamed groups get "0", "1", … in order. The counter advances only for unnamed groups.
        std::string name;
        if (name_token)
            name = name_token->value;
        else
            name = std::to_string(m_next_numeric_name++);
        // Each new name is compared against every earlier part. FixedText parts carry an empty
        // name.
        if (std::any_of(m_parts.begin(), m_parts.end(), [&](Part const& part) { return part.name == name; }))
            return support::failure("invalid pattern: duplicate group name `" + name + "`");
        auto encoded_prefix = m_encode(prefix);
        if (!encoded_prefix)
            return tl::unexpected(encoded_prefix.error());
        auto encoded_suffix = m_encode(suffix);
        if (!encoded_suffix)
            return tl::unexpected(encoded_suffix.error());
        m_parts.push_back({ type, std::move(regexp_value), modifier, std::move(name), std::move(*encoded_prefix),
            std::move(*encoded_suffix) });
        return {};
    }

    // Each iteration handles one construct: an optional char followed by a name, regexp or
    // wildcard; a literal or escaped char; a brace group; or the end token.
    support::Expected<std::vector<Part>> PatternParser::run()
    {
        while (m_index < m_tokens.size()) {
            // A single Char consumed before a name is a candidate prefix. If no group follows, it
            // is treated as literal text further down.
            auto const* char_token = try_consume(TokenType::Char);
            auto const* name_token = try_consume(TokenType::Name);
            auto const* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
            if (name_token || regexp_or_wildcard) {
                std::string prefix;
                if (char_token)
                    prefix = char_token->value;
                // Only the prefix code point may act as a bare prefix. With prefix "/", "/:id"
                // gives prefix "/", but in "x:id" the "x" joins the pending fixed text.
                if (!prefix.empty() && prefix != m_options.prefix_code_point) {
                    m_pending_fixed_value += prefix;
                    prefix.clear();
                }
                // Flushes here so that a char just moved into the pending text is emitted before
                // the group.
                if (auto added = maybe_add_part_from_pending_fixed_value(); !added)
                    return tl::unexpected(added.error());
                auto const* modifier_token = try_consume_modifier();
                if (auto added = add_part(std::move(prefix), name_token, regexp_or_wildcard, {}, modifier_token);
                    !added)
                    return tl::unexpected(added.error());
                continue;
            }
            auto const* fixed_token = char_token;
            if (!fixed_token)
                fixed_token = try_consume(TokenType::EscapedChar);
            if (fixed_token) {
                m_pending_fixed_value += fixed_token->value;
                continue;
            }
            // A brace group is read as text, optional name, optional regexp or wildcard, text,
            // then a required close token.
            if (try_consume(TokenType::Open)) {
                std::string prefix = consume_text();
                auto const* inner_name = try_consume(TokenType::Name);
                auto const* inner_regexp = try_consume_regexp_or_wildcard(inner_name);
                std::string suffix = consume_text();
                if (!try_consume(TokenType::Close))
                    return support::failure("invalid pattern: expected `}`");
                auto const* modifier_token = try_consume_modifier();
                if (auto added
                    = add_part(std::move(prefix), inner_name, inner_regexp, std::move(suffix), modifier_token);
                    !added)
                    return tl::unexpected(added.error());
                continue;
            }
            // Reaching this point means the next token starts none of the constructs above. The
            // loop condition keeps m_index in range, so the error message can read its value.
            if (auto added = maybe_add_part_from_pending_fixed_value(); !added)
                return tl::unexpected(added.error());
            if (!try_consume(TokenType::End))
                return support::failure("invalid pattern: unexpected `" + m_tokens[m_index].value + "`");
        }
        return std::move(m_parts);
    }

    char32_t first_code_point(std::string_view text)
    {
        std::size_t next = 0;
        return detail::decode_utf8(text, 0, next);
    }

    // Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte. For "é" (C3 A9) the
    // start moves from 1 to 0. The text must be non-empty, which every caller checks.
    char32_t last_code_point(std::string_view text)
    {
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        std::size_t next = 0;
        return detail::decode_utf8(text, start, next);
    }

    bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}

// Tokenizer errors, including those raised by the Strict policy, are returned unchanged.
support::Expected<std::vector<Part>> parse_pattern_string(
    std::string_view input, PatternOptions const& options, EncodingCallback const& encode)
{
    auto tokens = tokenize(input, TokenizePolicy::Strict);
    if (!tokens)
        return tl::unexpected(tokens.error());
    return PatternParser(std::move(*tokens), options, encode).run();
}

// Backslash-escapes the pattern-syntax characters so the text reparses as literal. Bytes of
// multi-byte UTF-8 sequences are never in the set and pass through unchanged.
std::string escape_pattern_string(std::string_view input)
{
    std::string result;
    result.reserve(input.size());
    for (char const c : input) {
        if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos)
            result.push_back('\\');
        result.push_back(c);
    }
    return result;
}

// The set includes '/' as well as the usual metacharacters, so delimiters are always emitted
// escaped.
std::string escape_regexp_string(std::string_view input)
{
    std::string result;
    result.reserve(input.size());
    for (char const c : input) {
        if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos)
            result.push_back('\\');
        result.push_back(c);
    }
    return result;
}

// Builds a regexp anchored with ^ and $. It pushes one name for each non-fixed part, in part
// order, alongside that part's single explicitly written capturing group.
RegexpAndNames generate_regexp_and_names(std::vector<Part> const& parts, PatternOptions const& options)
{
    RegexpAndNames out;
    std::string& result = out.regexp;
    result = "^";
    for (auto const& part : parts) {
        auto const modifier = modifier_string(part.modifier);
        if (part.type == PartType::FixedText) {
            if (part.modifier == PartModifier::None)
                result += escape_regexp_string(part.value);
            else
                result += "(?:" + escape_regexp_string(part.value) + ")" + std::string(modifier);
            continue;
        }
        out.names.push_back(part.name);
        std::string regexp_value = part.value;
        if (part.type == PartType::SegmentWildcard)
            regexp_value = segment_wildcard_regexp(options);
        else if (part.type == PartType::FullWildcard)
            regexp_value = full_wildcard_regexp;
        // Optional keeps a single occurrence, so its modifier can sit directly after the group.
        // Repeating modifiers need the repetition wrapped inside the capture.
        bool const single = part.modifier == PartModifier::None || part.modifier == PartModifier::Optional;
        // Without prefix or suffix, a repeating part captures all repetitions together. For
        // example, a segment wildcard with "+" and delimiter "/" gives "((?:[^\/]+?)+)".
        if (part.prefix.empty() && part.suffix.empty()) {
            if (single)
                result += "(" + regexp_value + ")" + std::string(modifier);
            else
                result += "((?:" + regexp_value + ")" + std::string(modifier) + ")";
            continue;
        }
        std::string const prefix = escape_regexp_string(part.prefix);
        std::string const suffix = escape_regexp_string(part.suffix);
        if (single) {
            result += "(?:" + prefix + "(" + regexp_value + ")" + suffix + ")" + std::string(modifier);
            continue;
        }
        // The prefix and suffix separate repetitions inside the capture. With prefix "/", no
        // suffix, a segment wildcard and "*", this yields
        // "(?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*))?": the capture holds every segment including the
        // inner slashes, and ZeroOrMore adds the trailing "?".
        result += "(?:" + prefix + "((?:" + regexp_value + ")(?:" + suffix + prefix + "(?:" + regexp_value + "))*)"
            + suffix + ")";
        if (part.modifier == PartModifier::ZeroOrMore)
            result += "?";
    }
    result += "$";
    return out;
}

// Rebuilds pattern text from parts, inspecting the neighbouring parts to decide where braces are
// needed so that reparsing gives the same parts.
std::string generate_pattern_string(std::vector<Part> const& parts, PatternOptions const& options)
{
    std::string result;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        Part const& part = parts[index];
        Part const* previous = index > 0 ? &parts[index - 1] : nullptr;
        Part const* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
        auto const modifier = modifier_string(part.modifier);
        if (part.type == PartType::FixedText) {
            if (part.modifier == PartModifier::None)
                result += escape_pattern_string(part.value);
            else
                result += "{" + escape_pattern_string(part.value) + "}" + std::string(modifier);
            continue;
        }
        // Names beginning with a digit were generated for unnamed groups by the parser, so they
        // are not written back.
        bool const custom_name = !part.name.empty() && !is_ascii_digit(part.name[0]);
        // Braces are needed for any suffix, and for any prefix other than the prefix code point,
        // since only that one can precede a group bare.
        bool needs_grouping
            = !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix_code_point);
        // A named segment wildcard followed by name-like text would absorb it on reparse, as in
        // ":id" followed by "x" reading back as ":idx". An unnamed group after it would attach its
        // regexp to the name, so braces separate them.
        if (!needs_grouping && custom_name && part.type == PartType::SegmentWildcard
            && part.modifier == PartModifier::None && next && next->prefix.empty() && next->suffix.empty()) {
            if (next->type == PartType::FixedText) {
                if (!next->value.empty() && detail::is_valid_name_code_point(first_code_point(next->value), false))
                    needs_grouping = true;
            } else if (!next->name.empty() && is_ascii_digit(next->name[0])) {
                needs_grouping = true;
            }
        }
        // Fixed text ending with the prefix code point would be taken as this part's prefix on
        // reparse. Fixed "a/" before an unprefixed ":id" is therefore written "a/{:id}".
        if (!needs_grouping && part.prefix.empty() && previous && previous->type == PartType::FixedText
            && !previous->value.empty() && !options.prefix_code_point.empty()
            && last_code_point(previous->value) == first_code_point(options.prefix_code_point))
            needs_grouping = true;
        if (needs_grouping)
            result += "{";
        result += escape_pattern_string(part.prefix);
        if (custom_name)
            result += ":" + part.name;
        if (part.type == PartType::Regexp) {
            result += "(" + part.value + ")";
        } else if (part.type == PartType::SegmentWildcard && !custom_name) {
            result += "(" + segment_wildcard_regexp(options) + ")";
        } else if (part.type == PartType::FullWildcard) {
            // A bare "*" is written only where it cannot be read as the previous part's modifier;
            // otherwise "(.*)" is written instead.
            if (!custom_name
                && (!previous || previous->type == PartType::FixedText || previous->modifier != PartModifier::None
                    || needs_grouping || !part.prefix.empty()))
                result += "*";
            else
                result += "(" + std::string(full_wildcard_regexp) + ")";
        }
        // A suffix starting with a name code point would extend the name on reparse, so a
        // backslash is written before it. escape_pattern_string does not escape letters itself.
        if (part.type == PartType::SegmentWildcard && custom_name && !part.suffix.empty()
            && detail::is_valid_name_code_point(first_code_point(part.suffix), false))
            result += "\\";
        result += escape_pattern_string(part.suffix);
        if (needs_grouping)
            result += "}";
        // The modifier comes after the closing brace, so it applies to the whole group.
        result += modifier;
    }
    return result;
}

}
