// The constructor-string parser: splits "https://example.com/:id?q#h" into the dictionary form.
// It runs on the lenient tokenizer, since its only job is to find where each component starts
// and ends; each component is checked strictly when it is compiled.
#include "support/urlpattern/canonicalize.hpp"
#include "support/urlpattern/component.hpp"
#include "support/urlpattern/tokenizer.hpp"
#include "support/urlpattern/url_pattern.hpp"

#include <algorithm>
#include <cstddef>

namespace corvane::urlpattern {

namespace {

    // The parser reaches Done only on the End token. Init never stores a component of its own; it
    // either finds a protocol or restarts in another state.
    enum class State { Init, Protocol, Authority, Username, Password, Hostname, Port, Pathname, Search, Hash, Done };

    class ConstructorStringParser {
    public:
        ConstructorStringParser(std::string_view input, std::vector<Token> tokens)
            : m_input(input)
            , m_tokens(std::move(tokens))
        {
        }

        Expected<UrlPatternInit> run();

    private:
        // An index past the end reads the last token instead of going out of range, which lets
        // look-ahead such as index + 2 run near the end. This needs a non-empty token list.
        Token const& safe_token(std::size_t index) const
        {
            return index < m_tokens.size() ? m_tokens[index] : m_tokens.back();
        }
        // This accepts only a single-character token of a plain character kind. So the ':' of a
        // name such as ":id" or a '*' wildcard never counts as a delimiter.
        bool is_non_special_pattern_char(std::size_t index, char value) const
        {
            Token const& token = safe_token(index);
            if (token.value.size() != 1 || token.value[0] != value)
                return false;
            return token.type == TokenType::Char || token.type == TokenType::EscapedChar
                || token.type == TokenType::InvalidChar;
        }
        // A '?' after a name, regexp, group close or asterisk is a modifier. In "/:id?" the id is
        // optional, while in "/foo?x" the '?' starts the search.
        bool is_search_prefix() const
        {
            if (is_non_special_pattern_char(m_token_index, '?'))
                return true;
            if (m_tokens[m_token_index].value != "?")
                return false;
            if (m_token_index == 0)
                return true;
            auto const type = safe_token(m_token_index - 1).type;
            return !(type == TokenType::Name || type == TokenType::Regexp || type == TokenType::Close
                || type == TokenType::Asterisk);
        }
        bool next_is_authority_slashes() const
        {
            return is_non_special_pattern_char(m_token_index + 1, '/')
                && is_non_special_pattern_char(m_token_index + 2, '/');
        }
        // Token index is an offset into the input. The component is the raw text from its first
        // token up to, but not including, the current token.
        std::string make_component_string() const
        {
            Token const& token = m_tokens[m_token_index];
            std::size_t const start = safe_token(m_component_start).index;
            return std::string(m_input.substr(start, token.index - start));
        }
        // With the increment at zero, the loop does not step past the component start, so that
        // token is read again in the new state.
        void rewind()
        {
            m_token_index = m_component_start;
            m_token_increment = 0;
        }
        void rewind_and_set_state(State state)
        {
            rewind();
            m_state = state;
        }
        // There is no field for Init, Authority or Done. change_state never dereferences the
        // pointer for those states.
        std::optional<std::string>* field(State state)
        {
            switch (state) {
            case State::Protocol:
                return &m_result.protocol;
            case State::Username:
                return &m_result.username;
            case State::Password:
                return &m_result.password;
            case State::Hostname:
                return &m_result.hostname;
            case State::Port:
                return &m_result.port;
            case State::Pathname:
                return &m_result.pathname;
            case State::Search:
                return &m_result.search;
            case State::Hash:
                return &m_result.hash;
            default:
                return nullptr;
            }
        }
        void change_state(State new_state, std::size_t skip);
        Expected<void> compute_protocol_matches_special_scheme();

        std::string_view m_input;
        std::vector<Token> m_tokens;
        UrlPatternInit m_result;
        std::size_t m_component_start { 0 };
        std::size_t m_token_index { 0 };
        std::size_t m_token_increment { 1 };
        std::size_t m_group_depth { 0 };
        std::ptrdiff_t m_ipv6_bracket_depth { 0 }; // a stray `]` makes it negative, as it should
        bool m_protocol_matches_special_scheme { false };
        State m_state { State::Init };
    };

    void ConstructorStringParser::change_state(State new_state, std::size_t skip)
    {
        auto const in = [](State state, std::initializer_list<State> states) {
            return std::find(states.begin(), states.end(), state) != states.end();
        };
        // The finished component is saved before the state changes. A component that was never
        // entered stays unset.
        if (m_state != State::Init && m_state != State::Authority && m_state != State::Done)
            *field(m_state) = make_component_string();
        if (m_state != State::Init && new_state != State::Done) {
            // "data:foo" moves from Protocol to Pathname with no host, so the hostname becomes ""
            // instead of staying unset.
            if (in(m_state, { State::Protocol, State::Authority, State::Username, State::Password })
                && in(new_state, { State::Port, State::Pathname, State::Search, State::Hash }) && !m_result.hostname)
                m_result.hostname = "";
            if (in(m_state,
                    { State::Protocol, State::Authority, State::Username, State::Password, State::Hostname,
                        State::Port })
                && in(new_state, { State::Search, State::Hash }) && !m_result.pathname)
                m_result.pathname = m_protocol_matches_special_scheme ? "/" : "";
            if (in(m_state,
                    { State::Protocol, State::Authority, State::Username, State::Password, State::Hostname, State::Port,
                        State::Pathname })
                && new_state == State::Hash && !m_result.search)
                m_result.search = "";
        }
        m_state = new_state;
        // skip steps over the delimiter tokens, such as ":" or "://", so the new component starts
        // after them. The increment is zeroed because the index has already moved.
        m_token_index += skip;
        m_component_start = m_token_index;
        m_token_increment = 0;
    }

    Expected<void> ConstructorStringParser::compute_protocol_matches_special_scheme()
    {
        // The protocol text is compiled as a pattern so that forms like "*" or "http{s}?" are
        // tested against the special schemes. A compile error ends the whole parse.
        auto component = Component::compile(make_component_string(), canonicalize_protocol, default_options);
        if (!component)
            return tl::unexpected(component.error());
        m_protocol_matches_special_scheme = component->matches_special_scheme();
        return {};
    }

    Expected<UrlPatternInit> ConstructorStringParser::run()
    {
        while (m_token_index < m_tokens.size()) {
            // This is reset on every pass because change_state and rewind set it to zero.
            m_token_increment = 1;
            Token const& token = m_tokens[m_token_index];
            if (token.type == TokenType::End) {
                // No protocol ':' was found. The parser rewinds to the first token and chooses
                // hash, search or pathname from how the input starts, then rescans it all in that
                // state.
                if (m_state == State::Init) {
                    rewind();
                    if (is_non_special_pattern_char(m_token_index, '#'))
                        change_state(State::Hash, 1);
                    else if (is_search_prefix())
                        change_state(State::Search, 1);
                    else
                        change_state(State::Pathname, 0);
                    m_token_index += m_token_increment;
                    continue;
                }
                if (m_state == State::Authority) {
                    rewind_and_set_state(State::Hostname);
                    m_token_index += m_token_increment;
                    continue;
                }
                // Done stores the last component and stops the loop.
                change_state(State::Done, 0);
                break;
            }
            // Tokens inside a "{...}" group are skipped, so delimiters written inside a group
            // never split components.
            if (token.type == TokenType::Open) {
                ++m_group_depth;
                m_token_index += m_token_increment;
                continue;
            }
            if (m_group_depth > 0) {
                // The Close token that ends the outermost group falls through to the state
                // handling below.
                if (token.type == TokenType::Close) {
                    --m_group_depth;
                } else {
                    m_token_index += m_token_increment;
                    continue;
                }
            }
            switch (m_state) {
            case State::Init:
                // The rewind makes the protocol text start at the first token.
                if (is_non_special_pattern_char(m_token_index, ':'))
                    rewind_and_set_state(State::Protocol);
                break;
            case State::Protocol:
                if (is_non_special_pattern_char(m_token_index, ':')) {
                    if (auto computed = compute_protocol_matches_special_scheme(); !computed)
                        return tl::unexpected(computed.error());
                    State next_state = State::Pathname;
                    std::size_t skip = 1;
                    if (next_is_authority_slashes()) {
                        next_state = State::Authority;
                        skip = 3;
                    } else if (m_protocol_matches_special_scheme) {
                        next_state = State::Authority;
                    }
                    change_state(next_state, skip);
                }
                break;
            case State::Authority:
                // An '@' shows that the authority has userinfo, so it is reread from its start as
                // a username. Any delimiter that ends the authority makes it a plain hostname
                // instead.
                if (is_non_special_pattern_char(m_token_index, '@'))
                    rewind_and_set_state(State::Username);
                else if (is_non_special_pattern_char(m_token_index, '/') || is_search_prefix()
                    || is_non_special_pattern_char(m_token_index, '#'))
                    rewind_and_set_state(State::Hostname);
                break;
            case State::Username:
                if (is_non_special_pattern_char(m_token_index, ':'))
                    change_state(State::Password, 1);
                else if (is_non_special_pattern_char(m_token_index, '@'))
                    change_state(State::Hostname, 1);
                break;
            case State::Password:
                if (is_non_special_pattern_char(m_token_index, '@'))
                    change_state(State::Hostname, 1);
                break;
            case State::Hostname:
                // The bracket depth keeps the colons in "[::1]" from starting a port.
                if (is_non_special_pattern_char(m_token_index, '['))
                    ++m_ipv6_bracket_depth;
                else if (is_non_special_pattern_char(m_token_index, ']'))
                    --m_ipv6_bracket_depth;
                else if (is_non_special_pattern_char(m_token_index, ':') && m_ipv6_bracket_depth == 0)
                    change_state(State::Port, 1);
                else if (is_non_special_pattern_char(m_token_index, '/'))
                    change_state(State::Pathname, 0);
                else if (is_search_prefix())
                    change_state(State::Search, 1);
                else if (is_non_special_pattern_char(m_token_index, '#'))
                    change_state(State::Hash, 1);
                break;
            case State::Port:
                if (is_non_special_pattern_char(m_token_index, '/'))
                    change_state(State::Pathname, 0);
                else if (is_search_prefix())
                    change_state(State::Search, 1);
                else if (is_non_special_pattern_char(m_token_index, '#'))
                    change_state(State::Hash, 1);
                break;
            case State::Pathname:
                if (is_search_prefix())
                    change_state(State::Search, 1);
                else if (is_non_special_pattern_char(m_token_index, '#'))
                    change_state(State::Hash, 1);
                break;
            case State::Search:
                if (is_non_special_pattern_char(m_token_index, '#'))
                    change_state(State::Hash, 1);
                break;
            // The hash runs to the End token, and no delimiter ends it.
            case State::Hash:
            case State::Done:
                break;
            }
            m_token_index += m_token_increment;
        }
        // A pattern that names a host but no port asks for the default port only.
        if (m_result.hostname && !m_result.port)
            m_result.port = "";
        return std::move(m_result);
    }

}

Expected<UrlPatternInit> parse_constructor_string(std::string_view input, std::optional<std::string_view> base_url)
{
    auto tokens = tokenize(input, TokenizePolicy::Lenient);
    if (!tokens)
        return tl::unexpected(tokens.error());
    auto init = ConstructorStringParser(input, std::move(*tokens)).run();
    // The base URL is copied only when the split succeeded, and the split never reads it.
    if (init && base_url)
        init->base_url = std::string(*base_url);
    return init;
}

}
