// Url: a URL as the WHATWG URL Standard parses and serializes it.
// Parsing never throws and never crashes on any input: malformed input gives a failure value.
// A Url is a plain value; any thread may use its own copies.
#pragma once

#include "support/expected.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::url {

using support::Expected;

// The states of the basic URL parser; the ones a caller may give as a state override are the
// ones the URL setters and the URL Pattern canonicalizers use.
enum class ParseState {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Hostname,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

enum class HostKind { None, Domain, Ipv4, Ipv6, Opaque, Empty };

class Url {
public:
    // An empty URL record (the "dummy URL" of the URL Pattern canonicalizers): no scheme,
    // no host, an empty path list.
    Url() = default;

    // The API parser: `input` against an optional `base`.
    static Expected<Url> parse(std::string_view input, const Url* base = nullptr);
    static Expected<Url> parse(std::string_view input, std::string_view base);

    // The basic URL parser run on this record with a state override, as the setters and the
    // URL Pattern canonicalizers need it. A failure leaves the record as the standard says
    // (possibly partly changed); the caller decides whether failure matters.
    Expected<void> parse_with_override(std::string_view input, ParseState state_override);

    // Getters in the form of the URL API (protocol ends in ':', search starts with '?' unless
    // empty, hash with '#' unless empty, port is "" for none or the default port).
    std::string href() const;
    std::string origin() const;
    std::string protocol() const;
    std::string username() const { return m_username; }
    std::string password() const { return m_password; }
    std::string host() const;
    std::string hostname() const;
    std::string port() const;
    std::string pathname() const;
    std::string search() const;
    std::string hash() const;

    // Setters of the URL API. They ignore invalid values as the API does; the href setter
    // alone reports a failure.
    Expected<void> set_href(std::string_view value);
    void set_protocol(std::string_view value);
    void set_username(std::string_view value);
    void set_password(std::string_view value);
    void set_host(std::string_view value);
    void set_hostname(std::string_view value);
    void set_port(std::string_view value);
    void set_pathname(std::string_view value);
    void set_search(std::string_view value);
    void set_hash(std::string_view value);

    // The record itself.
    const std::string& scheme() const { return m_scheme; }
    void set_scheme_record(std::string scheme) { m_scheme = std::move(scheme); }
    bool is_special() const;
    HostKind host_kind() const { return m_host_kind; }
    bool has_host() const { return m_host_kind != HostKind::None; }
    // The serialized host (IPv6 in brackets), or nothing.
    std::optional<std::string> host_record() const;
    std::optional<std::uint16_t> port_number() const { return m_port; }
    // The port, or the scheme's default port when there is none.
    std::optional<std::uint16_t> port_or_default() const;
    bool has_opaque_path() const { return m_opaque_path.has_value(); }
    // Makes the path an opaque path holding `text` (the URL Pattern canonicalizer starts from an
    // opaque empty path).
    void set_opaque_path_record(std::string text) { m_opaque_path = std::move(text); m_path.clear(); }
    const std::optional<std::string>& query_record() const { return m_query; }
    void set_query_record(std::optional<std::string> query) { m_query = std::move(query); }
    const std::optional<std::string>& fragment_record() const { return m_fragment; }
    void set_fragment_record(std::optional<std::string> fragment) { m_fragment = std::move(fragment); }

    bool operator==(const Url& other) const { return href() == other.href(); }

private:
    friend class UrlParser;

    std::string m_scheme;
    std::string m_username;
    std::string m_password;
    HostKind m_host_kind { HostKind::None };
    std::string m_host; // serialized host; meaningful unless m_host_kind is None
    std::optional<std::uint16_t> m_port;
    std::vector<std::string> m_path;
    std::optional<std::string> m_opaque_path;
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
};

// The default port of a special scheme, or nothing.
std::optional<std::uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

// Domain to ASCII (UTS #46 through libidn2, with the URL Standard's ASCII fast path);
// `be_strict` false as the URL Standard calls it.
Expected<std::string> domain_to_ascii(std::string_view domain, bool be_strict = false);

}
