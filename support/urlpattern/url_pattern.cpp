// UrlPattern: dictionary processing, compilation of the eight components, and matching.
#include "support/urlpattern/url_pattern.hpp"

#include "support/urlpattern/canonicalize.hpp"
#include "support/urlpattern/component.hpp"

#include <charconv>

namespace corvane::urlpattern {

// Holds the eight compiled components. UrlPattern reaches them through m_compiled, and each getter
// and matcher reads these fields.
struct UrlPattern::Compiled {
    Component protocol, username, password, hostname, port, pathname, search, hash;
};

namespace {

    enum class InitType { Pattern, Url };

    // In Pattern mode, a value taken from the base URL is escaped so that characters such as '*'
    // or ':' in it match literally instead of acting as pattern syntax. In Url mode it is used
    // unchanged.
    std::string process_base_url_string(std::string_view input, InitType type)
    {
        if (type != InitType::Pattern)
            return std::string(input);
        return escape_pattern_string(input);
    }

    // Decides whether a pathname stands on its own or is resolved against the base URL's
    // directory. In Pattern mode, "\/" (an escaped slash) and "{/" (a group opening with a slash)
    // also count as absolute.
    bool is_absolute_pathname(std::string_view input, InitType type)
    {
        if (input.empty())
            return false;
        if (input[0] == '/')
            return true;
        if (type == InitType::Url || input.size() < 2)
            return false;
        return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
    }

    // The dictionary as the standard's "process a URLPatternInit" leaves it. With InitType::Url
    // every component starts as "" (a URL has all of them); with Pattern, missing ones stay
    // missing and become "*" later.
    Expected<UrlPatternInit> process_init(UrlPatternInit const& init, InitType type)
    {
        UrlPatternInit result;
        // Sets every component to an empty string, so a URL input has all eight present.
        if (type == InitType::Url)
            result = { "", "", "", "", "", "", "", "", std::nullopt };
        std::optional<url::Url> base;
        if (init.base_url) {
            auto parsed = url::Url::parse(*init.base_url);
            if (!parsed)
                return support::failure("invalid base URL `" + *init.base_url + "`");
            base = std::move(*parsed);
            auto const& b = *base;
            if (!init.protocol)
                result.protocol = process_base_url_string(b.scheme(), type);
            // Username and password come from the base only in Url mode; in Pattern mode they stay
            // missing and later become wildcards.
            if (type != InitType::Pattern && !init.protocol && !init.hostname && !init.port && !init.username)
                result.username = process_base_url_string(b.username(), type);
            if (type != InitType::Pattern && !init.protocol && !init.hostname && !init.port && !init.username
                && !init.password)
                result.password = process_base_url_string(b.password(), type);
            if (!init.protocol && !init.hostname)
                result.hostname = process_base_url_string(b.host_record().value_or(std::string()), type);
            if (!init.protocol && !init.hostname && !init.port) {
                auto const port = b.port_number();
                // A base without a port number contributes an empty port. The decimal digits need
                // no escaping, so process_base_url_string is skipped.
                result.port = port ? std::to_string(*port) : std::string();
            }
            if (!init.protocol && !init.hostname && !init.port && !init.pathname)
                result.pathname = process_base_url_string(b.pathname(), type);
            if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search)
                result.search = process_base_url_string(b.query_record().value_or(std::string()), type);
            if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search && !init.hash)
                result.hash = process_base_url_string(b.fragment_record().value_or(std::string()), type);
        }
        // Stores a successful value in the field, or hands the error back for the caller to
        // return.
        auto const canonical = [&](std::optional<std::string>& out, Expected<std::string> value) -> Expected<void> {
            if (!value)
                return tl::unexpected(value.error());
            out = std::move(*value);
            return {};
        };
        // Given components override inherited ones. One trailing ':' is dropped, so "https:"
        // becomes "https". Pattern mode keeps the text as written; Url mode canonicalizes it.
        if (init.protocol) {
            std::string_view stripped = *init.protocol;
            if (!stripped.empty() && stripped.back() == ':')
                stripped.remove_suffix(1);
            auto done = canonical(result.protocol,
                type == InitType::Pattern ? Expected<std::string>(std::string(stripped))
                                          : canonicalize_protocol(stripped));
            if (!done)
                return tl::unexpected(done.error());
        }
        if (init.username) {
            auto done = canonical(result.username,
                type == InitType::Pattern ? Expected<std::string>(*init.username)
                                          : canonicalize_username(*init.username));
            if (!done)
                return tl::unexpected(done.error());
        }
        if (init.password) {
            auto done = canonical(result.password,
                type == InitType::Pattern ? Expected<std::string>(*init.password)
                                          : canonicalize_password(*init.password));
            if (!done)
                return tl::unexpected(done.error());
        }
        if (init.hostname) {
            // Hostname and port canonicalization read result.protocol, so protocol must be settled
            // before them.
            auto done = canonical(result.hostname,
                type == InitType::Pattern ? Expected<std::string>(*init.hostname)
                                          : canonicalize_hostname(*init.hostname, result.protocol));
            if (!done)
                return tl::unexpected(done.error());
        }
        if (init.port) {
            auto done = canonical(result.port,
                type == InitType::Pattern ? Expected<std::string>(*init.port)
                                          : canonicalize_port(*init.port, result.protocol));
            if (!done)
                return tl::unexpected(done.error());
        }
        if (init.pathname) {
            std::string pathname = *init.pathname;
            // A relative pathname is joined to the base path up to and including its last '/':
            // base "/a/b" with "c" gives "/a/c". In Pattern mode the base path is escaped first. A
            // base with an opaque path is never joined.
            if (base && !base->has_opaque_path() && !is_absolute_pathname(pathname, type)) {
                std::string const base_path = process_base_url_string(base->pathname(), type);
                auto const slash = base_path.rfind('/');
                if (slash != std::string::npos)
                    pathname = base_path.substr(0, slash + 1) + pathname;
            }
            if (type == InitType::Pattern) {
                result.pathname = std::move(pathname);
            } else {
                // A missing or empty protocol counts as special, so the pathname gets the
                // hierarchical canonicalization.
                bool const special
                    = !result.protocol || result.protocol->empty() || url::is_special_scheme(*result.protocol);
                auto done = canonical(result.pathname,
                    special ? canonicalize_pathname(pathname) : canonicalize_opaque_pathname(pathname));
                if (!done)
                    return tl::unexpected(done.error());
            }
        }
        if (init.search) {
            std::string_view stripped = *init.search;
            // One leading '?' is dropped, as one leading '#' is for the hash below.
            if (!stripped.empty() && stripped.front() == '?')
                stripped.remove_prefix(1);
            auto done = canonical(result.search,
                type == InitType::Pattern ? Expected<std::string>(std::string(stripped))
                                          : canonicalize_search(stripped));
            if (!done)
                return tl::unexpected(done.error());
        }
        if (init.hash) {
            std::string_view stripped = *init.hash;
            if (!stripped.empty() && stripped.front() == '#')
                stripped.remove_prefix(1);
            auto done = canonical(result.hash,
                type == InitType::Pattern ? Expected<std::string>(std::string(stripped)) : canonicalize_hash(stripped));
            if (!done)
                return tl::unexpected(done.error());
        }
        return result;
    }

    // Recognizes an IPv6 literal host pattern: it starts with '[', or with '{' or a backslash
    // followed by '[', so create can pick the IPv6 encoder.
    bool hostname_pattern_is_ipv6(std::string_view pattern)
    {
        if (pattern.size() < 2)
            return false;
        return pattern[0] == '[' || ((pattern[0] == '{' || pattern[0] == '\\') && pattern[1] == '[');
    }

    // Components of a URL record, in the form matching reads them.
    struct UrlComponents {
        std::string protocol, username, password, hostname, port, pathname, search, hash;
    };

    // An absent host, query or fragment, or a missing port, becomes an empty string, the same as
    // an empty one.
    UrlComponents components_of(url::Url const& url)
    {
        UrlComponents c;
        c.protocol = url.scheme();
        c.username = url.username();
        c.password = url.password();
        c.hostname = url.host_record().value_or(std::string());
        if (auto const port = url.port_number())
            c.port = std::to_string(*port);
        c.pathname = url.pathname();
        c.search = url.query_record().value_or(std::string());
        c.hash = url.fragment_record().value_or(std::string());
        return c;
    }

    // Missing dictionary components are matched as empty strings.
    UrlComponents components_of(UrlPatternInit const& init)
    {
        return { init.protocol.value_or(""), init.username.value_or(""), init.password.value_or(""),
            init.hostname.value_or(""), init.port.value_or(""), init.pathname.value_or(""), init.search.value_or(""),
            init.hash.value_or("") };
    }

    // Deduces the compiled pattern's type, which is private to UrlPattern.
    template <typename CompiledPattern>
    std::optional<UrlPatternResult> exec_all(CompiledPattern const& c, UrlComponents const& components)
    {
        UrlPatternResult result;
        // Each entry pairs a compiled component with its input text and the result slot it fills.
        std::pair<Component const*, std::pair<std::string const*, ComponentResult*>> const steps[] = {
            { &c.protocol, { &components.protocol, &result.protocol } },
            { &c.username, { &components.username, &result.username } },
            { &c.password, { &components.password, &result.password } },
            { &c.hostname, { &components.hostname, &result.hostname } },
            { &c.port, { &components.port, &result.port } },
            { &c.pathname, { &components.pathname, &result.pathname } },
            { &c.search, { &components.search, &result.search } },
            { &c.hash, { &components.hash, &result.hash } },
        };
        // Components are matched in URL order. The first one that fails ends the walk with no
        // result, so a partly filled result is never returned.
        for (auto const& [component, io] : steps) {
            auto matched = component->exec(*io.first);
            if (!matched)
                return std::nullopt;
            *io.second = std::move(*matched);
        }
        return result;
    }

}

Expected<UrlPattern> UrlPattern::create(
    std::string_view input, std::optional<std::string_view> base_url, UrlPatternOptions options)
{
    // The constructor string is split into a dictionary, which is then compiled like any other.
    auto init = parse_constructor_string(input, base_url);
    if (!init)
        return tl::unexpected(init.error());
    // Without a base URL, the string must supply its own protocol.
    if (!base_url && !init->protocol)
        return support::failure("a relative pattern `" + std::string(input) + "` needs a base URL");
    return create(*init, options);
}

Expected<UrlPattern> UrlPattern::create(UrlPatternInit const& init, UrlPatternOptions options)
{
    auto processed = process_init(init, InitType::Pattern);
    if (!processed)
        return tl::unexpected(processed.error());
    UrlPatternInit& p = *processed;
    // Components still missing after processing become "*", which matches any value.
    for (auto* field : { &p.protocol, &p.username, &p.password, &p.hostname, &p.port, &p.pathname, &p.search, &p.hash })
        if (!*field)
            *field = "*";
    // A port equal to the scheme's default is cleared, so protocol "https" with port "443"
    // compiles as an empty port. This applies only when the protocol pattern is itself a special
    // scheme name.
    if (url::is_special_scheme(*p.protocol)) {
        auto const port = url::default_port(*p.protocol);
        if (port && *p.port == std::to_string(*port))
            p.port = "";
    }

    // Wraps Component::compile so each canonicalize function converts to the EncodingCallback that
    // normalizes the component's fixed text.
    auto const compile
        = [](std::string const& text, EncodingCallback const& encode, PatternOptions const& component_options) {
              return Component::compile(text, encode, component_options);
          };
    auto protocol = compile(*p.protocol, canonicalize_protocol, default_options);
    if (!protocol)
        return tl::unexpected(protocol.error());
    auto username = compile(*p.username, canonicalize_username, default_options);
    if (!username)
        return tl::unexpected(username.error());
    auto password = compile(*p.password, canonicalize_password, default_options);
    if (!password)
        return tl::unexpected(password.error());
    // An IPv6 host pattern gets its own encoder; both variants use hostname_options.
    auto hostname = hostname_pattern_is_ipv6(*p.hostname)
        ? compile(*p.hostname, canonicalize_ipv6_hostname, hostname_options)
        : compile(*p.hostname, canonicalize_hostname_pattern_text, hostname_options);
    if (!hostname)
        return tl::unexpected(hostname.error());
    // canonicalize_port is also called with a protocol in process_init, so a lambda adapts it to
    // the one-argument callback.
    auto port = compile(
        *p.port, [](std::string_view value) { return canonicalize_port(value); }, default_options);
    if (!port)
        return tl::unexpected(port.error());
    // ignore_case affects only pathname, search and hash; the first five components are compiled
    // with default_options regardless.
    PatternOptions compile_options = default_options;
    compile_options.ignore_case = options.ignore_case;
    PatternOptions path_options = pathname_options;
    path_options.ignore_case = options.ignore_case;
    // When the compiled protocol component matches a special scheme, pathname uses
    // pathname_options and hierarchical canonicalization; otherwise it is canonicalized as an
    // opaque path.
    auto pathname = protocol->matches_special_scheme()
        ? compile(*p.pathname, canonicalize_pathname, path_options)
        : compile(*p.pathname, canonicalize_opaque_pathname, compile_options);
    if (!pathname)
        return tl::unexpected(pathname.error());
    auto search = compile(*p.search, canonicalize_search, compile_options);
    if (!search)
        return tl::unexpected(search.error());
    auto hash = compile(*p.hash, canonicalize_hash, compile_options);
    if (!hash)
        return tl::unexpected(hash.error());

    UrlPattern pattern;
    // The compiled components are held through a shared pointer to const, so they are not changed
    // after construction.
    pattern.m_compiled
        = std::make_shared<Compiled const>(Compiled { std::move(*protocol), std::move(*username), std::move(*password),
            std::move(*hostname), std::move(*port), std::move(*pathname), std::move(*search), std::move(*hash) });
    return pattern;
}

// Each getter returns its component's normalized pattern string.
const std::string& UrlPattern::protocol() const { return m_compiled->protocol.pattern_string(); }
const std::string& UrlPattern::username() const { return m_compiled->username.pattern_string(); }
const std::string& UrlPattern::password() const { return m_compiled->password.pattern_string(); }
const std::string& UrlPattern::hostname() const { return m_compiled->hostname.pattern_string(); }
const std::string& UrlPattern::port() const { return m_compiled->port.pattern_string(); }
const std::string& UrlPattern::pathname() const { return m_compiled->pathname.pattern_string(); }
const std::string& UrlPattern::search() const { return m_compiled->search.pattern_string(); }
const std::string& UrlPattern::hash() const { return m_compiled->hash.pattern_string(); }

// True if any of the eight components contains a regular-expression group.
bool UrlPattern::has_regexp_groups() const
{
    auto const& c = *m_compiled;
    return c.protocol.has_regexp_groups() || c.username.has_regexp_groups() || c.password.has_regexp_groups()
        || c.hostname.has_regexp_groups() || c.port.has_regexp_groups() || c.pathname.has_regexp_groups()
        || c.search.has_regexp_groups() || c.hash.has_regexp_groups();
}

// A base URL or input that fails to parse gives no match (an empty optional), not an error.
Expected<std::optional<UrlPatternResult>> UrlPattern::exec(
    std::string_view input, std::optional<std::string_view> base_url) const
{
    std::optional<url::Url> base;
    if (base_url) {
        auto parsed = url::Url::parse(*base_url);
        if (!parsed)
            return std::optional<UrlPatternResult>();
        base = std::move(*parsed);
    }
    auto url = url::Url::parse(input, base ? &*base : nullptr);
    if (!url)
        return std::optional<UrlPatternResult>();
    return exec_all(*m_compiled, components_of(*url));
}

Expected<std::optional<UrlPatternResult>> UrlPattern::exec(UrlPatternInit const& input) const
{
    // A dictionary whose components do not canonicalize (or whose base URL does not parse)
    // cannot be matched: that is no match, not an error.
    auto processed = process_init(input, InitType::Url);
    if (!processed)
        return std::optional<UrlPatternResult>();
    return exec_all(*m_compiled, components_of(*processed));
}

Expected<bool> UrlPattern::test(std::string_view input, std::optional<std::string_view> base_url) const
{
    std::optional<url::Url> base;
    if (base_url) {
        auto parsed = url::Url::parse(*base_url);
        if (!parsed)
            return false;
        base = std::move(*parsed);
    }
    auto url = url::Url::parse(input, base ? &*base : nullptr);
    if (!url)
        return false;
    return test(*url);
}

// Runs the full exec, so group results are built and then dropped. Only exec's error passes
// through.
Expected<bool> UrlPattern::test(UrlPatternInit const& input) const
{
    auto result = exec(input);
    if (!result)
        return tl::unexpected(result.error());
    return result->has_value();
}

// Unlike exec, this uses matches, which builds no group results, and it returns at the first
// component that fails.
bool UrlPattern::test(url::Url const& url) const
{
    auto const& c = *m_compiled;
    // Cheapest and most selective first: the scheme and host decide most calls.
    if (!c.protocol.matches(url.scheme()))
        return false;
    // A URL with no host is matched as an empty hostname.
    auto const host = url.host_record();
    if (!c.hostname.matches(host ? std::string_view(*host) : std::string_view()))
        return false;
    // The port is formatted into a stack buffer, avoiding a string allocation. With no port number
    // the view stays empty.
    char port_text[8];
    std::string_view port;
    if (auto const number = url.port_number()) {
        auto const [end, ec] = std::to_chars(port_text, port_text + sizeof port_text, *number);
        port = std::string_view(port_text, static_cast<std::size_t>(end - port_text));
    }
    if (!c.port.matches(port))
        return false;
    if (!c.username.matches(url.username()) || !c.password.matches(url.password()))
        return false;
    if (!c.pathname.matches(url.pathname()))
        return false;
    auto const& query = url.query_record();
    if (!c.search.matches(query ? std::string_view(*query) : std::string_view()))
        return false;
    auto const& fragment = url.fragment_record();
    return c.hash.matches(fragment ? std::string_view(*fragment) : std::string_view());
}

}
