// ECMAScript (`v` flag) regular expressions on PCRE2.
//
// PCRE2 spells several ECMAScript constructs differently or gives them other meanings, so the
// source is parsed here with ECMAScript's grammar and written out again in PCRE2 syntax:
// - `\d` and `\w` (and `\b`) are ASCII-only in ECMAScript: PCRE2 is run without UCP, where
//   they are ASCII-only too. `\s` is Unicode white space plus line terminators in ECMAScript,
//   so it is spelled out as an explicit set.
// - `.` excludes the four ECMAScript line terminators only; `[^]` matches anything; `$` is
//   the end of input (`\z`), never "before a final newline".
// - `\uXXXX`, surrogate pairs, `\u{...}`, `\xHH`, `\cX`, `\0` and `\v` become `\x{...}`.
// - Class set operations (`--`, `&&`) and nested classes, which PCRE2 lacks, become
//   lookaheads over single characters: A--B is (?:(?!B)A), A&&B is (?:(?=A)B).
// - Everything ECMAScript rejects with the `u`/`v` flags (unknown escapes such as `\m` or `\H`,
//   lone `{`, `}` or `]`, `(?R)`, reserved double punctuators in classes, backreferences to
//   missing groups) is rejected before PCRE2 sees it, so PCRE2 extensions never leak through.
#include "support/urlpattern/ecma_regexp.hpp"

#include "support/percent.hpp"
#include "support/urlpattern/unicode.hpp"

#include <fmt/format.h>

// Translates an ECMAScript `v`-flag pattern into PCRE2 syntax and runs it with the 8-bit PCRE2
// library, which is why the code unit width is set before pcre2.h is included. Translator decodes
// the UTF-8 source into code points, prescans it for capturing groups and names, and then descends
// recursively through disjunction, alternative, term, group and class, emitting PCRE2 text or
// failing with a message. EcmaRegexp::compile hands that text to pcre2_compile and keeps the
// result in a shared State, together with the numbers of the unnamed groups. matches and exec run
// the compiled code with one match context shared by all threads and with match data kept per
// thread, and exec reports only the unnamed groups.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <algorithm>
#include <pcre2.h>
#include <set>

namespace corvane::urlpattern {

namespace {

    constexpr char32_t max_code_point = 0x10FFFF;
    // Matches exactly one code point of any value; it stands for `[^]` and is the consuming part
    // of negated non-simple classes.
    constexpr std::string_view any_char = "[\\x{0}-\\x{10ffff}]";
    // Excludes LF, CR, U+2028 and U+2029, so `.` keeps ECMAScript's meaning whatever newline
    // convention PCRE2 uses.
    constexpr std::string_view dot = "[^\\n\\r\\x{2028}\\x{2029}]";

    // An inclusive code point interval. complement needs a list of these that is sorted ascending
    // and has no overlaps.
    struct Range {
        char32_t low;
        char32_t high;
    };

    // ECMAScript WhiteSpace and LineTerminator.
    std::vector<Range> const& white_space_ranges()
    {
        // Sorted and disjoint as complement requires. The function-local static is built once, on
        // first use.
        static std::vector<Range> const ranges = {
            { 0x09, 0x0D },
            { 0x20, 0x20 },
            { 0xA0, 0xA0 },
            { 0x1680, 0x1680 },
            { 0x2000, 0x200A },
            { 0x2028, 0x2029 },
            { 0x202F, 0x202F },
            { 0x205F, 0x205F },
            { 0x3000, 0x3000 },
            { 0xFEFF, 0xFEFF },
        };
        return ranges;
    }

    // Walks the sorted ranges and emits every gap between them, then the tail up to U+10FFFF. For
    // the white-space list this starts with {0x0,0x8}, {0xE,0x1F}, {0x21,0x9F}, because 0x09–0x0D,
    // 0x20 and 0xA0 are covered.
    std::vector<Range> complement(std::vector<Range> const& ranges)
    {
        std::vector<Range> result;
        char32_t next = 0;
        for (auto const& range : ranges) {
            // A range that begins exactly at next leaves no gap, so nothing is pushed for it.
            if (range.low > next)
                result.push_back({ next, range.low - 1 });
            next = range.high + 1;
        }
        // Adds the final gap after the last range unless that range already reached U+10FFFF.
        if (next <= max_code_point)
            result.push_back({ next, max_code_point });
        return result;
    }

    // Writes the code point in lowercase hex, for example 10 becomes `\x{a}` and 0x2028 becomes
    // `\x{2028}`. The result is valid both inside and outside a PCRE2 class.
    std::string code_point_escape(char32_t cp) { return fmt::format("\\x{{{:x}}}", static_cast<std::uint32_t>(cp)); }

    // Produces text for inside `[...]` without the brackets. A single-point range becomes one
    // escape, and {0x2000,0x200A} becomes `\x{2000}-\x{200a}`.
    std::string ranges_in_class(std::vector<Range> const& ranges)
    {
        std::string out;
        for (auto const& range : ranges) {
            out += code_point_escape(range.low);
            if (range.high != range.low)
                out += "-" + code_point_escape(range.high);
        }
        return out;
    }

    // One operand of a character class, already in PCRE2 form.
    struct ClassOperand {
        // Text that may stand inside a PCRE2 `[...]`, or empty when the operand is only
        // expressible as a standalone expression.
        std::string in_class;
        // A standalone expression matching the operand (one character, or one of `strings`).
        std::string standalone;
        // Set when the operand can match a sequence of several characters (or none) from
        // `\q{...}`. Such an operand cannot be negated or used in `&&`/`--`.
        bool has_strings { false };
    };

    bool is_syntax_character(char32_t c)
    {
        // ECMAScript SyntaxCharacter. These may be escaped anywhere, and class_set_character
        // rejects them when they appear unescaped inside a class.
        return std::u32string_view(U"^$\\.*+?()[]{}|").find(c) != std::u32string_view::npos;
    }

    bool is_decimal_digit(char32_t c) { return c >= '0' && c <= '9'; }
    // support::hex_digit_value gives a negative result for anything that is not a hex digit, so
    // the sign is the test.
    bool is_hex_digit(char32_t c) { return support::hex_digit_value(c) >= 0; }
    // Only called after is_hex_digit succeeded, so the cast never sees a negative value.
    std::uint32_t hex_value(char32_t c) { return static_cast<std::uint32_t>(support::hex_digit_value(c)); }

    // A single-use recursive-descent parser. Each method consumes input from m_pos and returns
    // PCRE2 text, or a failure that ends the translation. Several members carry information from
    // one call to the caller that comes next, so the calls have to happen in the order term()
    // makes them.
    class Translator {
    public:
        explicit Translator(std::string_view source)
        {
            // Each decode_utf8 call reads one code point at index and moves index past it. After
            // this, positions count code points, not bytes.
            std::size_t index = 0;
            while (index < source.size())
                m_source.push_back(detail::decode_utf8(source, index, index));
        }

        // Runs the prescan, the translation and the final name checks. It is meant to be called
        // once per Translator.
        support::Expected<TranslatedRegexp> run();

    private:
        using Fail = tl::unexpected<std::string>;
        // Every parse error carries the same prefix that compile uses for PCRE2 compile errors, so
        // callers see one format.
        static Fail fail(std::string_view what)
        {
            return support::failure("invalid regular expression: " + std::string(what));
        }

        bool at_end() const { return m_pos >= m_source.size(); }
        char32_t peek(std::size_t ahead = 0) const
        {
            // Past the end this returns 0xFFFFFFFF, which no decoded code point equals.
            // Comparisons such as peek() == ')' are then simply false and need no separate end
            // check.
            return m_pos + ahead < m_source.size() ? m_source[m_pos + ahead] : char32_t(0xFFFFFFFF);
        }
        // Consumes the character only on a match, so it can be used to probe for optional syntax.
        bool eat(char32_t c)
        {
            if (peek() != c)
                return false;
            ++m_pos;
            return true;
        }

        void prescan_groups();
        support::Expected<std::string> disjunction();
        support::Expected<std::string> alternative();
        support::Expected<std::string> term();
        support::Expected<std::string> quantifier();
        support::Expected<std::string> group();
        support::Expected<std::string> atom_escape();
        support::Expected<std::string> property_escape(bool negated, bool in_class);
        support::Expected<char32_t> character_escape(bool in_class);
        support::Expected<std::string> group_name();
        support::Expected<ClassOperand> character_class();
        support::Expected<ClassOperand> class_set_operand();
        support::Expected<char32_t> class_set_character();
        support::Expected<std::uint32_t> hex_digits(std::size_t count);
        support::Expected<char32_t> unicode_escape_after_u();

        std::u32string m_source;
        std::size_t m_pos { 0 };
        // Count of capturing groups in the whole pattern, taken from the prescan. Numeric
        // backreferences are checked against it, including references that point forward.
        std::uint32_t m_group_total { 0 };
        // Names found by the prescan. run() checks every `\k<...>` against this set at the end, so
        // a reference may come before its group.
        std::set<std::string> m_declared_names;
        // Names already parsed by group(). A second insert of the same name is the duplicate-name
        // error.
        std::set<std::string> m_group_names_seen;
        // Running PCRE2 group number. It is incremented for both named and unnamed captures as
        // their `(` is read, matching PCRE2's left-to-right numbering.
        std::uint32_t m_group_count { 0 };
        // PCRE2 numbers of the unnamed captures in source order. exec returns exactly these
        // groups, in this order.
        std::vector<std::uint32_t> m_unnamed_groups;
        // Names from `\k<...>`, kept so they can be checked after the whole pattern has been
        // parsed.
        std::vector<std::string> m_named_references;

        // ECMAScript rejects an iteration of a quantified group that matches the empty string, so
        // `(.*)?` leaves its group undefined on an empty match where PCRE2 would capture "".
        // The common shape, an optional group whose body is one `*` term, is rewritten to
        // `(.+)?`, which behaves the same in both engines.
        // FIXME: other nullable bodies under `?` still capture "" instead of staying undefined.
        struct StarTerm {
            std::string atom;
            bool lazy { false };
        };
        // term() resets this after every term and sets it again only for a `*` or `*?` quantifier.
        // After group() returns, it therefore describes the last term of the group's body.
        std::optional<StarTerm> m_last_star_term; // set by term() when it read `atom*`
        // Written by alternative() when it finishes. After group() it holds the term count of the
        // body's last alternative.
        std::size_t m_terms_in_alternative { 0 };
        // Written by disjunction() after its loop. Inner groups run first, so after group() the
        // value is the one for that group's own body.
        std::size_t m_alternatives_in_disjunction { 0 };
        // Kept so that term() can rebuild the group around a rewritten body using the same
        // opening, named or not.
        std::string m_last_group_open; // "(" or "(?<name>" of the group group() just read

        // Groups and classes are read recursively; a hostile pattern must not exhaust the stack.
        static constexpr int max_nesting = 200;
        int m_nesting { 0 };
        // An RAII depth counter. The constructor increments the shared depth, and the destructor
        // decrements it on every return path, early failures included.
        struct Nesting {
            explicit Nesting(int& depth)
                : m_depth(++depth)
            {
            }
            ~Nesting() { --m_depth; }
            Nesting(Nesting const&) = delete;
            Nesting& operator=(Nesting const&) = delete;
            // Checked right after the increment, so a depth of exactly max_nesting is still
            // allowed.
            bool too_deep() const { return m_depth > max_nesting; }

        private:
            int& m_depth;
        };
    };

    // ECMAScript resolves backreferences against every group of the pattern, including later
    // ones, so the groups are counted before translating.
    void Translator::prescan_groups()
    {
        // Classes nest in `v` mode, so a depth counter decides when the class ends. A `(` inside a
        // class is not a group.
        bool in_class = false;
        int class_depth = 0;
        for (std::size_t i = 0; i < m_source.size(); ++i) {
            char32_t const c = m_source[i];
            // Skipping the escaped character keeps `\(`, `\[` and `\]` from being counted as group
            // or class syntax.
            if (c == '\\') {
                ++i;
                continue;
            }
            if (c == '[') {
                in_class = true;
                ++class_depth;
                continue;
            }
            if (c == ']' && in_class) {
                if (--class_depth == 0)
                    in_class = false;
                continue;
            }
            if (in_class || c != '(')
                continue;
            // `(?` starts a group that does not capture unless it is `(?<name>`. A `<` followed by
            // `=` or `!` is a lookbehind and is not counted.
            if (i + 1 < m_source.size() && m_source[i + 1] == '?') {
                if (i + 2 < m_source.size() && m_source[i + 2] == '<' && i + 3 < m_source.size()
                    && m_source[i + 3] != '=' && m_source[i + 3] != '!') {
                    ++m_group_total;
                    std::string name;
                    // Collects the name raw, up to `>`, with no validation; group_name() validates
                    // it later during the real parse.
                    for (std::size_t j = i + 3; j < m_source.size() && m_source[j] != '>'; ++j)
                        detail::append_utf8(name, m_source[j]);
                    m_declared_names.insert(name);
                }
                continue;
            }
            ++m_group_total;
        }
    }

    // Prescanning first is what lets numeric and named backreferences to later groups pass
    // validation during the parse.
    support::Expected<TranslatedRegexp> Translator::run()
    {
        prescan_groups();
        auto body = disjunction();
        if (!body)
            return tl::unexpected(body.error());
        // A disjunction stops at `)` or at the end of input. Stopping before the end at top level
        // means a `)` had no opening parenthesis.
        if (!at_end())
            return fail(peek() == ')' ? "unmatched `)`" : "unexpected character");
        for (auto const& name : m_named_references)
            if (!m_declared_names.count(name))
                return fail("reference to an undefined group name");
        // The number of PCRE2 capture groups, named ones included, goes out as group_count;
        // compile sizes the match data from it.
        return TranslatedRegexp { std::move(*body), std::move(m_unnamed_groups), m_group_count };
    }

    support::Expected<std::string> Translator::disjunction()
    {
        // Counts the alternatives so that term() can tell a single-alternative group body apart
        // from one containing `|`.
        std::size_t alternatives = 1;
        auto result = alternative();
        if (!result)
            return result;
        while (eat('|')) {
            ++alternatives;
            auto next = alternative();
            if (!next)
                return next;
            *result += "|" + *next;
        }
        m_alternatives_in_disjunction = alternatives;
        return result;
    }

    support::Expected<std::string> Translator::alternative()
    {
        std::string result;
        std::size_t terms = 0;
        // An empty alternative, as in `a|` or `()`, is valid and yields an empty string.
        while (!at_end() && peek() != '|' && peek() != ')') {
            auto piece = term();
            if (!piece)
                return piece;
            result += *piece;
            ++terms;
        }
        m_terms_in_alternative = terms;
        return result;
    }

    // Returns an empty string when no quantifier follows. Otherwise it returns PCRE2 quantifier
    // text, with a trailing `?` when the quantifier is lazy.
    support::Expected<std::string> Translator::quantifier()
    {
        std::string result;
        char32_t const c = peek();
        if (c == '*' || c == '+' || c == '?') {
            ++m_pos;
            result.push_back(static_cast<char>(c));
        } else if (c == '{') {
            ++m_pos;
            // Reads a run of decimal digits. nullopt means there were none, which makes `{`, `{,`
            // or `{a}` an incomplete quantifier in `u`/`v` mode.
            auto const number = [&]() -> std::optional<std::string> {
                std::string digits;
                while (is_decimal_digit(peek()))
                    digits.push_back(static_cast<char>(m_source[m_pos++]));
                if (digits.empty())
                    return std::nullopt;
                return digits;
            };
            auto low = number();
            if (!low)
                return fail("incomplete quantifier");
            result = "{" + *low;
            // The three accepted forms are `{n}`, `{n,}` and `{n,m}`. For `{n,}` the comma is
            // copied and there is no upper bound.
            if (eat(',')) {
                result += ",";
                if (auto high = number()) {
                    auto const as_number = [](std::string const& digits) {
                        // Keeps std::stoull away from very long digit strings: anything over nine
                        // digits compares as 2^40. `{3,2}` fails, while `{1,99999999999}` passes
                        // because 2^40 > 1.
                        return digits.size() > 9 ? std::uint64_t(1) << 40 : std::stoull(digits);
                    };
                    if (as_number(*high) < as_number(*low))
                        return fail("numbers out of order in quantifier");
                    result += *high;
                }
            }
            if (!eat('}'))
                return fail("incomplete quantifier");
            result += "}";
        } else {
            return result;
        }
        if (eat('?'))
            result += "?";
        return result;
    }

    // Reads one atom, then an optional quantifier. A quantified atom is wrapped in `(?:...)` so
    // the PCRE2 quantifier applies to the whole translated text, which may be several characters
    // long.
    support::Expected<std::string> Translator::term()
    {
        char32_t const c = peek();
        std::string atom;
        bool quantifiable = true;
        switch (c) {
        case '^':
            ++m_pos;
            atom = "^";
            quantifiable = false;
            break;
        case '$':
            ++m_pos;
            // `\z` matches only at the very end of the subject, whereas PCRE2's `$` also matches
            // before a final newline.
            atom = "\\z";
            quantifiable = false;
            break;
        case '.':
            ++m_pos;
            atom = dot;
            break;
        case '(': {
            // Decided before group() consumes the input. `(?<=` and `(?<!` are lookbehinds, while
            // `(?<name>` captures.
            bool const lookaround = peek(1) == '?'
                && (peek(2) == '=' || peek(2) == '!' || (peek(2) == '<' && (peek(3) == '=' || peek(3) == '!')));
            bool const capturing = peek(1) != '?' || (peek(2) == '<' && !lookaround);
            auto result = group();
            if (!result)
                return result;
            atom = std::move(*result);
            // ECMAScript with `u`/`v` does not allow lookaheads or lookbehinds to be quantified.
            quantifiable = !lookaround;
            bool const single_star_body
                = m_alternatives_in_disjunction == 1 && m_terms_in_alternative == 1 && m_last_star_term.has_value();
            // Only for a capturing group followed by `?`. For example `(a*)?` becomes `((?:a)+)`
            // here and then `(?:((?:a)+))?` once the quantifier is read, so an empty match leaves
            // the group unset.
            if (capturing && single_star_body && peek() == '?')
                atom = m_last_group_open + "(?:" + m_last_star_term->atom + ")+" + (m_last_star_term->lazy ? "?" : "")
                    + ")";
            // Cleared here so that a `*` inside this group is never taken for a `*` on the group
            // itself.
            m_last_star_term.reset();
            auto repeat = quantifier();
            if (!repeat)
                return repeat;
            if (repeat->empty())
                return atom;
            if (!quantifiable)
                return fail("nothing to repeat");
            return "(?:" + atom + ")" + *repeat;
        }
        case '[': {
            auto operand = character_class();
            if (!operand)
                return tl::unexpected(operand.error());
            // Always the standalone form, because at top level a class must be a complete
            // expression, which a subtraction's lookaheads are too.
            atom = operand->standalone;
            break;
        }
        case '\\': {
            // Word boundaries are handled here and not in atom_escape, because they are assertions
            // and cannot take a quantifier.
            if (peek(1) == 'b' || peek(1) == 'B') {
                atom = peek(1) == 'b' ? "\\b" : "\\B";
                m_pos += 2;
                quantifiable = false;
                break;
            }
            ++m_pos;
            auto result = atom_escape();
            if (!result)
                return result;
            atom = std::move(*result);
            break;
        }
        case '*':
        case '+':
        case '?':
            return fail("nothing to repeat");
        case '{':
            return fail("lone quantifier brackets");
        case '}':
        case ']':
            return fail("lone bracket");
        default:
            ++m_pos;
            // ASCII punctuation is escaped so that PCRE2 reads it as a literal (space, `#`, `-`,
            // `/`, and so on). Letters, digits and non-ASCII characters are already literal in
            // PCRE2 and are copied as UTF-8.
            if (c < 0x80 && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
                atom = "\\" + std::string(1, static_cast<char>(c));
            else
                detail::append_utf8(atom, c);
            break;
        }
        auto repeat = quantifier();
        if (!repeat)
            return repeat;
        // Reset after every term, so only a `*` on the last term of an alternative survives for
        // group() to see.
        m_last_star_term.reset();
        if (repeat->empty())
            return atom;
        if (!quantifiable)
            return fail("nothing to repeat");
        if (*repeat == "*" || *repeat == "*?")
            m_last_star_term = StarTerm { atom, *repeat == "*?" };
        return "(?:" + atom + ")" + *repeat;
    }

    support::Expected<std::string> Translator::group_name()
    {
        // After `<`: an identifier, then `>`.
        std::string name;
        // The first code point is checked under the stricter identifier-start rule.
        bool first = true;
        while (!at_end() && peek() != '>') {
            char32_t cp = peek();
            if (cp == '\\') {
                if (peek(1) != 'u')
                    return fail("invalid capture group name");
                m_pos += 2;
                auto escaped = unicode_escape_after_u();
                if (!escaped)
                    return tl::unexpected(escaped.error());
                cp = *escaped;
            } else {
                ++m_pos;
            }
            if (!detail::is_valid_name_code_point(cp, first))
                return fail("invalid capture group name");
            detail::append_utf8(name, cp);
            first = false;
        }
        // This rejects an unterminated name and the empty name `<>`.
        if (!eat('>') || name.empty())
            return fail("invalid capture group name");
        return name;
    }

    support::Expected<std::string> Translator::group()
    {
        // Counts both group and class nesting against the same limit, since character_class uses
        // the same m_nesting.
        Nesting const nesting(m_nesting);
        if (nesting.too_deep())
            return fail("groups nested too deeply");
        ++m_pos; // '('
        std::string open;
        bool unnamed_capture = false;
        if (eat('?')) {
            if (eat(':')) {
                open = "(?:";
            } else if (eat('=')) {
                open = "(?=";
            } else if (eat('!')) {
                open = "(?!";
            } else if (peek() == '<' && (peek(1) == '=' || peek(1) == '!')) {
                open = peek(1) == '=' ? "(?<=" : "(?<!";
                m_pos += 2;
            } else if (eat('<')) {
                auto name = group_name();
                if (!name)
                    return name;
                // PCRE2 names are ASCII identifiers without `$`; other ECMAScript names are
                // renamed, which only matters to `\k` references, rewritten the same way.
                if (!m_group_names_seen.insert(*name).second)
                    return fail("duplicate capture group name");
                // Named groups take a PCRE2 number too, so unnamed group numbers stay correct even
                // when named groups come first.
                ++m_group_count;
                open = "(?<" + *name + ">";
                bool ascii = std::all_of(name->begin(), name->end(), [](char ch) {
                    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')
                        || ch == '_';
                });
                // Such groups are emitted as plain PCRE2 captures. They keep their number but are
                // not added to m_unnamed_groups, so exec does not report them.
                if (!ascii || name->size() > 32)
                    open = "(";
            } else {
                return fail("invalid group");
            }
        } else {
            ++m_group_count;
            unnamed_capture = true;
            open = "(";
        }
        // The number is recorded before the body is parsed, so an outer group comes before its
        // inner groups, as in PCRE2's numbering.
        if (unnamed_capture)
            m_unnamed_groups.push_back(m_group_count);
        auto body = disjunction();
        if (!body)
            return body;
        if (!eat(')'))
            return fail("unterminated group");
        // Set only after the body has parsed, so groups nested inside the body cannot overwrite it
        // before term() reads it.
        m_last_group_open = open;
        return open + *body + ")";
    }

    // Reads exactly count hex digits and fails if fewer are present. `\x4g` is therefore an error,
    // not `\x04` followed by `g`.
    support::Expected<std::uint32_t> Translator::hex_digits(std::size_t count)
    {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (!is_hex_digit(peek()))
                return fail("invalid escape");
            value = value * 16 + hex_value(m_source[m_pos++]);
        }
        return value;
    }

    // After `\u`: four hex digits (joining a surrogate pair written as two escapes) or `{hex}`.
    support::Expected<char32_t> Translator::unicode_escape_after_u()
    {
        if (eat('{')) {
            std::uint32_t value = 0;
            std::size_t digits = 0;
            while (is_hex_digit(peek())) {
                value = value * 16 + hex_value(m_source[m_pos++]);
                if (value > max_code_point)
                    return fail("invalid Unicode escape");
                ++digits;
            }
            if (digits == 0 || !eat('}'))
                return fail("invalid Unicode escape");
            return static_cast<char32_t>(value);
        }
        auto value = hex_digits(4);
        if (!value)
            return tl::unexpected(value.error());
        if (*value >= 0xD800 && *value <= 0xDBFF && peek() == '\\' && peek(1) == 'u') {
            std::size_t const saved = m_pos;
            m_pos += 2;
            auto low = hex_digits(4);
            if (low && *low >= 0xDC00 && *low <= 0xDFFF)
                return static_cast<char32_t>(0x10000 + ((*value - 0xD800) << 10) + (*low - 0xDC00));
            // If the second escape is not a low surrogate, the position is restored and the high
            // surrogate stands alone. The next escape is then parsed on its own, and any error it
            // has is reported there.
            m_pos = saved;
        }
        return static_cast<char32_t>(*value);
    }

    // After `\`: escapes that stand for one character.
    support::Expected<char32_t> Translator::character_escape(bool in_class)
    {
        char32_t const c = peek();
        if (at_end())
            return fail("\\ at end of pattern");
        ++m_pos;
        switch (c) {
        case 'f':
            return char32_t(0x0C);
        case 'n':
            return char32_t(0x0A);
        case 'r':
            return char32_t(0x0D);
        case 't':
            return char32_t(0x09);
        case 'v':
            return char32_t(0x0B);
        case 'c': {
            char32_t const letter = peek();
            if ((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z')) {
                ++m_pos;
                // Maps the letter to its control character. 'J' (74) and 'j' (106) both give 10,
                // the line feed.
                return static_cast<char32_t>(letter % 32);
            }
            return fail("invalid escape");
        }
        case '0':
            // `\0` must not be followed by a digit, because `\01` would be a legacy octal escape,
            // which `u`/`v` mode rejects.
            if (is_decimal_digit(peek()))
                return fail("invalid decimal escape");
            return char32_t(0);
        case 'x': {
            auto value = hex_digits(2);
            if (!value)
                return tl::unexpected(value.error());
            return static_cast<char32_t>(*value);
        }
        case 'u':
            return unicode_escape_after_u();
        default:
            break;
        }
        // Syntax characters and `/` may be escaped anywhere, and each stands for itself.
        if (is_syntax_character(c) || c == '/')
            return c;
        // These escapes are valid only inside a class: `\-`, the reserved punctuators, and `\b` as
        // backspace (0x08).
        if (in_class) {
            if (c == '-')
                return c;
            if (std::u32string_view(U"&!#%,:;<=>@`~").find(c) != std::u32string_view::npos)
                return c;
            if (c == 'b')
                return char32_t(0x08);
        }
        return fail("invalid escape");
    }

    support::Expected<std::string> Translator::property_escape(bool negated, bool in_class)
    {
        // After `\p` / `\P`.
        if (!eat('{'))
            return fail("invalid property name");
        std::string name;
        std::string value;
        bool has_value = false;
        // Splits `name=value` on the first `=`. A second `=` fails the character check below.
        while (!at_end() && peek() != '}') {
            char32_t const c = m_source[m_pos++];
            bool const ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
            if (c == '=' && !has_value) {
                has_value = true;
                continue;
            }
            if (!ok)
                return fail("invalid property name");
            (has_value ? value : name).push_back(static_cast<char>(c));
        }
        if (!eat('}') || name.empty() || (has_value && value.empty()))
            return fail("invalid property name");
        std::string pcre_name;
        if (has_value) {
            // `gc`, `sc` and `scx` are the only keys accepted with a value. `\p{Script=Greek}`
            // becomes `\p{sc:Greek}`, and `\p{gc=Lu}` becomes `\p{Lu}`.
            if (name == "General_Category" || name == "gc")
                pcre_name = value;
            else if (name == "Script" || name == "sc")
                pcre_name = "sc:" + value;
            else if (name == "Script_Extensions" || name == "scx")
                pcre_name = "scx:" + value;
            else
                return fail("invalid property name");
        } else {
            static std::pair<std::string_view, std::string_view> const long_categories[] = {
                { "Letter", "L" },
                { "Cased_Letter", "LC" },
                { "Uppercase_Letter", "Lu" },
                { "Lowercase_Letter", "Ll" },
                { "Titlecase_Letter", "Lt" },
                { "Modifier_Letter", "Lm" },
                { "Other_Letter", "Lo" },
                { "Mark", "M" },
                { "Combining_Mark", "M" },
                { "Nonspacing_Mark", "Mn" },
                { "Spacing_Mark", "Mc" },
                { "Enclosing_Mark", "Me" },
                { "Number", "N" },
                { "Decimal_Number", "Nd" },
                { "digit", "Nd" },
                { "Letter_Number", "Nl" },
                { "Other_Number", "No" },
                { "Punctuation", "P" },
                { "punct", "P" },
                { "Connector_Punctuation", "Pc" },
                { "Dash_Punctuation", "Pd" },
                { "Open_Punctuation", "Ps" },
                { "Close_Punctuation", "Pe" },
                { "Initial_Punctuation", "Pi" },
                { "Final_Punctuation", "Pf" },
                { "Other_Punctuation", "Po" },
                { "Symbol", "S" },
                { "Math_Symbol", "Sm" },
                { "Currency_Symbol", "Sc" },
                { "Modifier_Symbol", "Sk" },
                { "Other_Symbol", "So" },
                { "Separator", "Z" },
                { "Space_Separator", "Zs" },
                { "Line_Separator", "Zl" },
                { "Paragraph_Separator", "Zp" },
                { "Other", "C" },
                { "Control", "Cc" },
                { "cntrl", "Cc" },
                { "Format", "Cf" },
                { "Surrogate", "Cs" },
                { "Private_Use", "Co" },
                { "Unassigned", "Cn" },
            };
            // Names not in the table pass through unchanged. Short category names like `Lu` and
            // any other lone name are left for PCRE2 to accept or reject.
            pcre_name = name;
            for (auto const& [long_name, short_name] : long_categories)
                if (name == long_name)
                    pcre_name = short_name;
            // PCRE2 spells the cased-letter category `L&`.
            if (pcre_name == "LC")
                pcre_name = "L&";
        }
        // PCRE2 validates the name when the whole pattern is compiled; an unknown name fails there.
        std::string result = std::string(negated ? "\\P{" : "\\p{") + pcre_name + "}";
        (void)in_class;
        return result;
    }

    support::Expected<std::string> Translator::atom_escape()
    {
        char32_t const c = peek();
        if (at_end())
            return fail("\\ at end of pattern");
        switch (c) {
        case 'd':
        case 'D':
        case 'w':
        case 'W':
            ++m_pos;
            // PCRE2 runs without UCP, so these classes are ASCII-only, as in ECMAScript.
            return "\\" + std::string(1, static_cast<char>(c));
        case 's':
            ++m_pos;
            // `\s` is emitted as an explicit class because PCRE2's own `\s` covers a different
            // set.
            return "[" + ranges_in_class(white_space_ranges()) + "]";
        case 'S':
            ++m_pos;
            return "[^" + ranges_in_class(white_space_ranges()) + "]";
        case 'p':
        case 'P':
            ++m_pos;
            return property_escape(c == 'P', false);
        case 'k': {
            ++m_pos;
            if (!eat('<'))
                return fail("invalid named reference");
            auto name = group_name();
            if (!name)
                return name;
            // Only recorded here; run() checks it against the prescanned names once the whole
            // pattern has been read.
            m_named_references.push_back(*name);
            return "\\k<" + *name + ">";
        }
        default:
            break;
        }
        // Reads every digit as one backreference number, and stops early past 100000 so the value
        // stays bounded.
        if (c >= '1' && c <= '9') {
            std::uint64_t number = 0;
            while (is_decimal_digit(peek())) {
                number = number * 10 + (m_source[m_pos++] - '0');
                if (number > 100000)
                    break;
            }
            // A reference number larger than the total group count is an error in `u`/`v` mode,
            // not an octal escape.
            if (number > m_group_total)
                return fail("invalid escape");
            // `\g{n}` delimits the number, so a literal digit after it, as in `\g{1}0`, cannot be
            // read as part of the number.
            return "\\g{" + std::to_string(number) + "}";
        }
        auto cp = character_escape(false);
        if (!cp)
            return tl::unexpected(cp.error());
        return code_point_escape(*cp);
    }

    // A ClassSetCharacter: one literal or escaped character inside a `v`-flag class.
    support::Expected<char32_t> Translator::class_set_character()
    {
        char32_t const c = peek();
        if (c == '\\') {
            ++m_pos;
            return character_escape(true);
        }
        // ClassSetSyntaxCharacter: these must be escaped inside a `v`-mode class.
        if (std::u32string_view(U"()[]{}/-|").find(c) != std::u32string_view::npos)
            return fail("invalid set operation in character class");
        // A doubled reserved punctuator such as `!!` or `##` is reserved syntax in `v` mode and
        // rejected. A single one is a literal.
        if (std::u32string_view(U"&!#$%*+,.:;<=>?@^`~").find(c) != std::u32string_view::npos && peek(1) == c)
            return fail("invalid set operation in character class");
        ++m_pos;
        return c;
    }

    support::Expected<ClassOperand> Translator::class_set_operand()
    {
        if (peek() == '[')
            return character_class();
        if (peek() == '\\') {
            char32_t const e = peek(1);
            if (e == 'd' || e == 'D' || e == 'w' || e == 'W') {
                m_pos += 2;
                std::string text = "\\" + std::string(1, static_cast<char>(e));
                // The in-class text is the same escape, so `[\d]` and the standalone `[\d]` agree.
                return ClassOperand { text, "[" + text + "]", false };
            }
            if (e == 's' || e == 'S') {
                m_pos += 2;
                auto const& ranges = white_space_ranges();
                // For `\S` the complemented ranges are written out, because a negated set cannot
                // be embedded as text inside another class.
                std::string text = ranges_in_class(e == 's' ? ranges : complement(ranges));
                return ClassOperand { text, "[" + text + "]", false };
            }
            if (e == 'p' || e == 'P') {
                m_pos += 2;
                auto text = property_escape(e == 'P', true);
                if (!text)
                    return tl::unexpected(text.error());
                return ClassOperand { *text, "[" + *text + "]", false };
            }
            if (e == 'q') {
                m_pos += 2;
                if (!eat('{'))
                    return fail("invalid escape");
                // \q{abc|d}: strings, longest first as ECMAScript tries them.
                std::vector<std::string> strings(1);
                // Lengths are counted in code points, since the strings themselves hold escape
                // text of differing widths.
                std::vector<std::size_t> lengths(1, 0);
                while (!at_end() && peek() != '}') {
                    if (eat('|')) {
                        strings.emplace_back();
                        lengths.push_back(0);
                        continue;
                    }
                    char32_t cp = 0;
                    if (peek() == '\\') {
                        ++m_pos;
                        auto escaped = character_escape(true);
                        if (!escaped)
                            return tl::unexpected(escaped.error());
                        cp = *escaped;
                    } else {
                        auto literal = class_set_character();
                        if (!literal)
                            return tl::unexpected(literal.error());
                        cp = *literal;
                    }
                    strings.back() += code_point_escape(cp);
                    ++lengths.back();
                }
                if (!eat('}'))
                    return fail("invalid escape");
                std::vector<std::size_t> order(strings.size());
                for (std::size_t i = 0; i < order.size(); ++i)
                    order[i] = i;
                // stable_sort keeps source order among strings of equal length. `\q{a|bc}` gives
                // `(?:\x{62}\x{63}|\x{61})`, so the longer string is tried first.
                std::stable_sort(
                    order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return lengths[a] > lengths[b]; });
                std::string standalone = "(?:";
                bool all_single = true;
                for (std::size_t i = 0; i < order.size(); ++i) {
                    if (i)
                        standalone += "|";
                    standalone += strings[order[i]];
                    if (lengths[order[i]] != 1)
                        all_single = false;
                }
                standalone += ")";
                // If every string is a single character, the operand collapses to plain class
                // text, and `\q{a|b}` acts like `[ab]`.
                if (all_single) {
                    std::string text;
                    for (auto const& s : strings)
                        text += s;
                    return ClassOperand { text, "[" + text + "]", false };
                }
                // Empty in_class means this operand cannot be placed inside `[...]`. An empty
                // alternative such as `\q{}` also ends up here, because its length is 0.
                return ClassOperand { {}, standalone, true };
            }
        }
        auto low = class_set_character();
        if (!low)
            return tl::unexpected(low.error());
        // A second `-` is not taken as a range, so `a--b` stays a subtraction for character_class
        // to see.
        if (peek() == '-' && peek(1) != '-') {
            ++m_pos;
            auto high = class_set_character();
            if (!high)
                return tl::unexpected(high.error());
            if (*high < *low)
                return fail("range out of order in character class");
            std::string text = code_point_escape(*low) + "-" + code_point_escape(*high);
            return ClassOperand { text, "[" + text + "]", false };
        }
        std::string text = code_point_escape(*low);
        return ClassOperand { text, "[" + text + "]", false };
    }

    // After `[` (not yet consumed): a `v`-flag class, with nesting and set operations.
    support::Expected<ClassOperand> Translator::character_class()
    {
        // Shares the nesting depth with groups, so nested classes and groups together are capped
        // at max_nesting.
        Nesting const nesting(m_nesting);
        if (nesting.too_deep())
            return fail("character classes nested too deeply");
        ++m_pos; // '['
        bool const negated = eat('^');
        std::vector<ClassOperand> operands;
        enum class Kind { Union, Intersection, Subtraction } kind = Kind::Union;
        while (!at_end() && peek() != ']') {
            // An operator needs a left operand first. `[&&a]` therefore reads its `&` as a class
            // character, and that fails as a doubled punctuator.
            if (!operands.empty() && ((peek() == '&' && peek(1) == '&') || (peek() == '-' && peek(1) == '-'))) {
                Kind const op = peek() == '&' ? Kind::Intersection : Kind::Subtraction;
                // Mixing is rejected: `[ab&&c]` fails because a union of two operands cannot then
                // be intersected. `[a&&b--c]` fails because the operator changes.
                if (operands.size() > 1 && kind == Kind::Union)
                    return fail("invalid set operation in character class");
                if (kind != Kind::Union && kind != op)
                    return fail("invalid set operation in character class");
                kind = op;
                m_pos += 2;
                // Rejects `&&&` and an operator with no right operand before `]`.
                if (peek() == '&' || peek() == ']')
                    return fail("invalid set operation in character class");
                auto operand = class_set_operand();
                if (!operand)
                    return operand;
                operands.push_back(std::move(*operand));
                continue;
            }
            // Once an operator has been used, every further operand must come after the same
            // operator, so `[a&&bc]` fails.
            if (kind != Kind::Union)
                return fail("invalid set operation in character class");
            auto operand = class_set_operand();
            if (!operand)
                return operand;
            operands.push_back(std::move(*operand));
        }
        if (!eat(']'))
            return fail("unterminated character class");
        bool const has_strings
            = std::any_of(operands.begin(), operands.end(), [](ClassOperand const& o) { return o.has_strings; });
        if (negated && has_strings)
            return fail("negated character class may contain strings");
        // `[]` never matches anything (`(?!)`), and `[^]` matches any single code point.
        if (operands.empty()) {
            if (negated)
                return ClassOperand { "\\x{0}-\\x{10ffff}", std::string(any_char), false };
            return ClassOperand { {}, "(?!)", false };
        }
        if (kind == Kind::Union) {
            bool const simple = std::all_of(
                operands.begin(), operands.end(), [](ClassOperand const& o) { return !o.in_class.empty(); });
            // When every operand has in-class text, the class is a single PCRE2 class. A negated
            // one gets empty in_class, so an enclosing class falls back to alternation instead of
            // splicing in `^`.
            if (simple) {
                std::string text;
                for (auto const& o : operands)
                    text += o.in_class;
                if (negated)
                    return ClassOperand { {}, "[^" + text + "]", false };
                return ClassOperand { text, "[" + text + "]", false };
            }
            std::string alternatives;
            // Strings first, so the longest alternative wins as in ECMAScript.
            std::stable_sort(operands.begin(), operands.end(),
                [](ClassOperand const& a, ClassOperand const& b) { return a.has_strings && !b.has_strings; });
            for (std::size_t i = 0; i < operands.size(); ++i)
                alternatives += (i ? "|" : "") + operands[i].standalone;
            if (negated)
                return ClassOperand { {}, "(?:(?!" + alternatives + ")" + std::string(any_char) + ")", false };
            return ClassOperand { {}, "(?:" + alternatives + ")", has_strings };
        }
        if (has_strings)
            return fail("set operations on strings are not supported");
        std::string expression = "(?:";
        // A&&B&&C becomes `(?:(?=A)(?=B)C)`. A--B--C becomes `(?:(?!B)(?!C)A)`. For example
        // `[\w--\d]` gives `(?:(?![\d])[\w])`.
        if (kind == Kind::Intersection) {
            for (std::size_t i = 0; i + 1 < operands.size(); ++i)
                expression += "(?=" + operands[i].standalone + ")";
        } else {
            for (std::size_t i = 1; i < operands.size(); ++i)
                expression += "(?!" + operands[i].standalone + ")";
        }
        expression += (kind == Kind::Intersection ? operands.back() : operands.front()).standalone + ")";
        if (negated)
            expression = "(?:(?!" + expression + ")" + std::string(any_char) + ")";
        return ClassOperand { {}, expression, false };
    }

    // Lets unique_ptr release PCRE2 objects through the library's own free functions.
    struct CodeDeleter {
        void operator()(pcre2_code* code) const { pcre2_code_free(code); }
    };

    struct MatchContextDeleter {
        void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
    };

    struct MatchDataDeleter {
        void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
    };

    // Match data is per thread: a compiled pattern is shared, the scratch space cannot be.
    pcre2_match_data* thread_match_data(std::uint32_t pairs)
    {
        // Reused for every match on this thread and replaced only when a pattern needs more pairs.
        // exec copies the captures out before returning, so a later match on the same thread
        // cannot overwrite them.
        thread_local std::unique_ptr<pcre2_match_data, MatchDataDeleter> data;
        thread_local std::uint32_t capacity = 0;
        if (!data || capacity < pairs) {
            // At least 16 pairs, so small patterns do not trigger a new allocation one after
            // another.
            capacity = std::max<std::uint32_t>(pairs, 16);
            data.reset(pcre2_match_data_create(capacity, nullptr));
        }
        return data.get();
    }

    // Bounds backtracking, so a hostile pattern or input costs bounded time and simply fails.
    pcre2_match_context* shared_match_context()
    {
        // Initialised once, on first use; initialisation of a function-local static is
        // thread-safe. After that the context is only read.
        static std::unique_ptr<pcre2_match_context, MatchContextDeleter> const context = [] {
            std::unique_ptr<pcre2_match_context, MatchContextDeleter> created(pcre2_match_context_create(nullptr));
            if (created) {
                // If a limit is exceeded, pcre2_match returns a negative error, which matches()
                // and exec() treat as no match.
                pcre2_set_match_limit(created.get(), 1'000'000);
                pcre2_set_depth_limit(created.get(), 10'000);
            }
            return created;
        }();
        return context.get();
    }

}

// Shared by every copy of an EcmaRegexp. It owns the compiled code and keeps the translated text
// that compile passed to PCRE2.
struct EcmaRegexp::State {
    std::unique_ptr<pcre2_code, CodeDeleter> code;
    std::string translated;
    std::vector<std::uint32_t> unnamed_groups;
    // One pair per capture group plus pair 0 for the whole match.
    std::uint32_t pairs { 1 };

    // Matches from offset 0 with no match options, so the pattern can match anywhere in the
    // subject unless it is anchored with `^`.
    int run(std::string_view subject, pcre2_match_data* data) const
    {
        return pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, data,
            shared_match_context());
    }
};

// Builds a fresh Translator for each call, since its parse state cannot be reused.
support::Expected<TranslatedRegexp> translate_ecma_regexp(std::string_view source) { return Translator(source).run(); }

// Translates the source first, so every ECMAScript error comes out before PCRE2 is involved. It
// then compiles with UTF and NEVER_UCP, which keeps `\d` and `\w` ASCII-only.
support::Expected<EcmaRegexp> EcmaRegexp::compile(std::string_view source, bool ignore_case)
{
    auto translated = translate_ecma_regexp(source);
    if (!translated)
        return tl::unexpected(translated.error());
    auto state = std::make_shared<State>();
    state->translated = std::move(translated->pcre2);
    state->unnamed_groups = std::move(translated->unnamed_groups);
    // group_count includes the named groups, so every PCRE2 group has room in the match data.
    state->pairs = translated->group_count + 1;
    std::uint32_t options = PCRE2_UTF | PCRE2_NEVER_UCP | PCRE2_NEVER_BACKSLASH_C;
    if (ignore_case)
        options |= PCRE2_CASELESS;
    int error = 0;
    PCRE2_SIZE offset = 0;
    state->code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(state->translated.data()), state->translated.size(),
        options, &error, &offset, nullptr));
    if (!state->code) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(error, message, sizeof message);
        // PCRE2's message is NUL-terminated, so it is read as a C string.
        return support::failure("invalid regular expression: " + std::string(reinterpret_cast<char const*>(message)));
    }
    // Without JIT support the interpreter runs the same pattern; nothing else changes.
    (void)pcre2_jit_compile(state->code.get(), PCRE2_JIT_COMPLETE);
    EcmaRegexp result;
    result.m_state = std::move(state);
    return result;
}

// Returns the PCRE2 text built by the translator, as it was passed to pcre2_compile.
const std::string& EcmaRegexp::translated() const { return m_state->translated; }

bool EcmaRegexp::matches(std::string_view subject) const
{
    // Any negative result counts as false, whether it is no match or a hit on the match or depth
    // limit.
    return m_state->run(subject, thread_match_data(m_state->pairs)) >= 0;
}

std::optional<EcmaRegexp::Captures> EcmaRegexp::exec(std::string_view subject) const
{
    pcre2_match_data* data = thread_match_data(m_state->pairs);
    int const rc = m_state->run(subject, data);
    if (rc < 0)
        return std::nullopt;
    PCRE2_SIZE const* ovector = pcre2_get_ovector_pointer(data);
    // An rc of 0 means the ovector was too small for every pair. In that case all pairs the match
    // data holds are read.
    std::uint32_t const set_pairs
        = static_cast<std::uint32_t>(rc == 0 ? pcre2_get_ovector_count(data) : static_cast<std::uint32_t>(rc));
    Captures captures;
    captures.reserve(m_state->unnamed_groups.size());
    for (std::uint32_t group : m_state->unnamed_groups) {
        // A group that did not take part in the match, or lies beyond the pairs that were set, is
        // reported as nullopt, not as an empty string.
        if (group >= set_pairs || ovector[2 * group] == PCRE2_UNSET) {
            captures.emplace_back(std::nullopt);
            continue;
        }
        captures.emplace_back(
            std::string(subject.substr(ovector[2 * group], ovector[2 * group + 1] - ovector[2 * group])));
    }
    return captures;
}

}
