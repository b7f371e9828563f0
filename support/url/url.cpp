// Url: the URL record, its serializers and the URL API's getters and setters.
#include "support/url/url.hpp"

#include "support/url/percent_encode.hpp"
#include "support/url/url_parser.hpp"
#include "support/url/utf8.hpp"

namespace corvane::url {

namespace {

    // Values handed to the setters are strings of the page; repair invalid UTF-8 the way the page's
    // string conversion would.
    std::string_view repaired(std::string_view value, std::string& storage)
    {
        // Returns value untouched when it is valid UTF-8. Otherwise the returned view points into
        // storage, which must outlive it.
        if (is_valid_utf8(value))
            return value;
        storage.clear();
        append_repaired_utf8(storage, value);
        return storage;
    }

    // Shared guard of the username, password and port setters. They do nothing when the URL has no
    // host, has an empty host, or has the file scheme.
    bool cannot_have_username_password_port(const Url& url)
    {
        return url.host_kind() == HostKind::None || url.host_kind() == HostKind::Empty || url.scheme() == "file";
    }

}

bool is_special_scheme(std::string_view scheme)
{
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp"
        || scheme == "file";
}

// Only http, ws, https, wss and ftp have default ports. file and non-special schemes give nothing.
std::optional<std::uint16_t> default_port(std::string_view scheme)
{
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

Expected<Url> Url::parse(std::string_view input, const Url* base)
{
    Url url;
    std::string storage;
    // The API parser trims leading and trailing C0 controls and spaces. storage holds any cleaned
    // copy, so it must live until the run ends.
    const std::string_view cleaned = UrlParser::clean_input(input, true, storage);
    auto result = UrlParser(cleaned, url, base, std::nullopt).run();
    if (!result)
        return tl::unexpected(std::move(result.error()));
    return url;
}

Expected<Url> Url::parse(std::string_view input, std::string_view base)
{
    // A base that does not parse fails the whole call with its own message, before the input is
    // looked at.
    auto base_url = parse(base);
    if (!base_url)
        return support::failure("invalid base URL");
    return parse(input, &*base_url);
}

Expected<void> Url::parse_with_override(std::string_view input, ParseState state_override)
{
    std::string storage;
    // Setter input is not trimmed, only stripped of tabs and newlines and repaired. The parser
    // writes straight into this record.
    const std::string_view cleaned = UrlParser::clean_input(input, false, storage);
    return UrlParser(cleaned, *this, nullptr, state_override).run();
}

bool Url::is_special() const { return is_special_scheme(m_scheme); }

std::optional<std::string> Url::host_record() const
{
    if (m_host_kind == HostKind::None)
        return std::nullopt;
    return m_host;
}

std::optional<std::uint16_t> Url::port_or_default() const { return m_port ? m_port : default_port(m_scheme); }

std::string Url::href() const
{
    std::string out;
    // Only an estimate for reserve. 16 covers separators and the port, and each path segment is
    // guessed at 8 bytes.
    out.reserve(m_scheme.size() + m_username.size() + m_password.size() + m_host.size() + 16
        + (m_opaque_path ? m_opaque_path->size() : m_path.size() * 8) + (m_query ? m_query->size() + 1 : 0)
        + (m_fragment ? m_fragment->size() + 1 : 0));
    out += m_scheme;
    out.push_back(':');
    if (m_host_kind != HostKind::None) {
        out += "//";
        // Userinfo is written only when username or password is non-empty. An empty password drops
        // its ':'.
        if (!m_username.empty() || !m_password.empty()) {
            out += m_username;
            if (!m_password.empty()) {
                out.push_back(':');
                out += m_password;
            }
            out.push_back('@');
        }
        out += m_host;
        if (m_port) {
            out.push_back(':');
            out += std::to_string(*m_port);
        }
    } else if (!m_opaque_path && m_path.size() > 1 && m_path[0].empty()) {
        // Without "/." the empty first segment would read back as an empty host.
        out += "/.";
    }
    if (m_opaque_path) {
        out += *m_opaque_path;
    } else {
        for (const auto& segment : m_path) {
            out.push_back('/');
            out += segment;
        }
    }
    if (m_query) {
        out.push_back('?');
        out += *m_query;
    }
    if (m_fragment) {
        out.push_back('#');
        out += *m_fragment;
    }
    return out;
}

std::string Url::origin() const
{
    if (m_scheme == "blob") {
        // A blob URL takes the origin of the URL in its path, but only when that URL parses with
        // http or https. Anything else is opaque.
        const auto inner = parse(pathname());
        if (inner && (inner->m_scheme == "http" || inner->m_scheme == "https"))
            return inner->origin();
        return "null";
    }
    // file and non-special schemes give the opaque origin "null". A default port never shows here,
    // because the parser does not store it.
    if (m_scheme == "http" || m_scheme == "https" || m_scheme == "ws" || m_scheme == "wss" || m_scheme == "ftp") {
        std::string out = m_scheme;
        out += "://";
        out += m_host;
        if (m_port) {
            out.push_back(':');
            out += std::to_string(*m_port);
        }
        return out;
    }
    return "null";
}

std::string Url::protocol() const { return m_scheme + ":"; }

std::string Url::host() const
{
    if (m_host_kind == HostKind::None)
        return {};
    if (!m_port)
        return m_host;
    return m_host + ":" + std::to_string(*m_port);
}

std::string Url::hostname() const { return m_host_kind == HostKind::None ? std::string() : m_host; }

std::string Url::port() const { return m_port ? std::to_string(*m_port) : std::string(); }

std::string Url::pathname() const
{
    if (m_opaque_path)
        return *m_opaque_path;
    std::string out;
    for (const auto& segment : m_path) {
        out.push_back('/');
        out += segment;
    }
    return out;
}

// A query that is present but empty reads as "", the same as no query.
std::string Url::search() const { return m_query && !m_query->empty() ? "?" + *m_query : std::string(); }

std::string Url::hash() const { return m_fragment && !m_fragment->empty() ? "#" + *m_fragment : std::string(); }

Expected<void> Url::set_href(std::string_view value)
{
    // On failure the record is left as it was, since the new value is assigned only after a
    // successful parse.
    auto parsed = parse(value);
    if (!parsed)
        return tl::unexpected(std::move(parsed.error()));
    *this = std::move(*parsed);
    return {};
}

void Url::set_protocol(std::string_view value)
{
    // The appended ':' lets the scheme state finish and return. Without it, the override would
    // fail at eof. For input like "https:x", the parse stops at its own colon and the rest is
    // ignored.
    std::string input(value);
    input.push_back(':');
    (void)parse_with_override(input, ParseState::SchemeStart);
}

void Url::set_username(std::string_view value)
{
    if (cannot_have_username_password_port(*this))
        return;
    std::string storage;
    m_username.clear();
    // The old value is replaced entirely. Each byte in the userinfo set is percent-encoded.
    append_encoded(m_username, repaired(value, storage), EncodeSet::Userinfo);
}

void Url::set_password(std::string_view value)
{
    if (cannot_have_username_password_port(*this))
        return;
    std::string storage;
    m_password.clear();
    append_encoded(m_password, repaired(value, storage), EncodeSet::Userinfo);
}

void Url::set_host(std::string_view value)
{
    // A URL with an opaque path never gets a host through these setters.
    if (m_opaque_path)
        return;
    (void)parse_with_override(value, ParseState::Host);
}

void Url::set_hostname(std::string_view value)
{
    if (m_opaque_path)
        return;
    (void)parse_with_override(value, ParseState::Hostname);
}

void Url::set_port(std::string_view value)
{
    if (cannot_have_username_password_port(*this))
        return;
    // An empty value removes the port. Anything else goes through the port state, which keeps the
    // digits up to the first non-digit.
    if (value.empty()) {
        m_port.reset();
        return;
    }
    (void)parse_with_override(value, ParseState::Port);
}

void Url::set_pathname(std::string_view value)
{
    if (m_opaque_path)
        return;
    // The path is emptied first because the path state appends segments to whatever is already
    // there.
    m_path.clear();
    (void)parse_with_override(value, ParseState::PathStart);
}

void Url::set_search(std::string_view value)
{
    if (value.empty()) {
        m_query.reset();
        return;
    }
    // One leading '?' is dropped, so "?" alone leaves a present but empty query. The query is
    // created empty so the query state appends into it.
    if (value.front() == '?')
        value.remove_prefix(1);
    m_query.emplace();
    (void)parse_with_override(value, ParseState::Query);
}

void Url::set_hash(std::string_view value)
{
    if (value.empty()) {
        m_fragment.reset();
        return;
    }
    // One leading '#' is dropped. The fragment is created empty so the fragment state appends into
    // it.
    if (value.front() == '#')
        value.remove_prefix(1);
    m_fragment.emplace();
    (void)parse_with_override(value, ParseState::Fragment);
}

}
