// Component canonicalizers: each runs the URL parser on a dummy URL record from the state that
// parses that component, and reads the component back.
#include "support/urlpattern/canonicalize.hpp"

#include "support/url/url.hpp"

namespace corvane::urlpattern {

namespace {

    // Components are parsed as if they belonged to an https URL unless the caller knows the
    // protocol: hostnames then go through domain-to-ASCII, and a backslash in a path is a slash.
    constexpr std::string_view dummy_scheme = "https";

    support::Expected<std::string> invalid(std::string_view component, std::string_view value)
    {
        return support::failure("invalid " + std::string(component) + " `" + std::string(value) + "`");
    }

    bool in_userinfo_encode_set(unsigned char c)
    {
        if (c < 0x20 || c > 0x7E)
            return true;
        return std::string_view(" \"#<>?`{}/:;=@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos;
    }

    std::string encode_userinfo(std::string_view value)
    {
        static constexpr char hex[] = "0123456789ABCDEF";
        std::string result;
        result.reserve(value.size());
        for (char const ch : value) {
            auto const c = static_cast<unsigned char>(ch);
            if (in_userinfo_encode_set(c)) {
                result.push_back('%');
                result.push_back(hex[c >> 4]);
                result.push_back(hex[c & 0xF]);
            } else {
                result.push_back(ch);
            }
        }
        return result;
    }

}

support::Expected<std::string> canonicalize_protocol(std::string_view value)
{
    if (value.empty())
        return std::string();
    auto parsed = url::Url::parse(std::string(value) + "://dummy.test");
    if (!parsed)
        return invalid("protocol", value);
    return parsed->scheme();
}

support::Expected<std::string> canonicalize_username(std::string_view value) { return encode_userinfo(value); }

support::Expected<std::string> canonicalize_password(std::string_view value) { return encode_userinfo(value); }

support::Expected<std::string> canonicalize_hostname(std::string_view value, std::optional<std::string_view> protocol)
{
    if (value.empty())
        return std::string();
    url::Url dummy;
    dummy.set_scheme_record(std::string(protocol && !protocol->empty() ? *protocol : dummy_scheme));
    if (!dummy.parse_with_override(value, url::ParseState::Hostname))
        return invalid("hostname", value);
    return dummy.host_record().value_or(std::string());
}

support::Expected<std::string> canonicalize_hostname_pattern_text(std::string_view value)
{
    // "192.168." in "192.168.*" is the start of an address, not an address: read whole, the URL
    // parser would turn it into 192.0.0.168 and the pattern would never match the hosts it
    // names. Digits and dots that begin or end at a dot are therefore kept as written.
    bool const digits_and_dots = !value.empty() && value.find_first_not_of("0123456789.") == std::string_view::npos;
    if (digits_and_dots && (value.front() == '.' || value.back() == '.'))
        return std::string(value);
    return canonicalize_hostname(value);
}

support::Expected<std::string> canonicalize_ipv6_hostname(std::string_view value)
{
    std::string result;
    result.reserve(value.size());
    for (char const c : value) {
        bool const hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != '[' && c != ']' && c != ':')
            return invalid("IPv6 hostname", value);
        result.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return result;
}

support::Expected<std::string> canonicalize_port(std::string_view value, std::optional<std::string_view> protocol)
{
    if (value.empty())
        return std::string();
    url::Url dummy;
    if (protocol)
        dummy.set_scheme_record(std::string(*protocol));
    if (!dummy.parse_with_override(value, url::ParseState::Port))
        return invalid("port", value);
    if (auto port = dummy.port_number())
        return std::to_string(*port);
    return std::string();
}

support::Expected<std::string> canonicalize_pathname(std::string_view value)
{
    if (value.empty())
        return std::string();
    bool const leading_slash = value.front() == '/';
    // A relative segment would be resolved against the path; a throwaway first segment keeps it
    // in place and is cut off again below.
    std::string modified = leading_slash ? std::string() : std::string("/-");
    modified += value;
    url::Url dummy;
    dummy.set_scheme_record(std::string(dummy_scheme));
    if (!dummy.parse_with_override(modified, url::ParseState::PathStart))
        return invalid("pathname", value);
    std::string result = dummy.pathname();
    if (!leading_slash)
        result = result.size() >= 2 ? result.substr(2) : std::string();
    return result;
}

support::Expected<std::string> canonicalize_opaque_pathname(std::string_view value)
{
    if (value.empty())
        return std::string();
    url::Url dummy;
    dummy.set_opaque_path_record(std::string());
    if (!dummy.parse_with_override(value, url::ParseState::OpaquePath))
        return invalid("pathname", value);
    return dummy.pathname();
}

support::Expected<std::string> canonicalize_search(std::string_view value)
{
    if (value.empty())
        return std::string();
    url::Url dummy;
    dummy.set_scheme_record(std::string(dummy_scheme));
    dummy.set_query_record(std::string());
    if (!dummy.parse_with_override(value, url::ParseState::Query))
        return invalid("search", value);
    return dummy.query_record().value_or(std::string());
}

support::Expected<std::string> canonicalize_hash(std::string_view value)
{
    if (value.empty())
        return std::string();
    url::Url dummy;
    dummy.set_scheme_record(std::string(dummy_scheme));
    dummy.set_fragment_record(std::string());
    if (!dummy.parse_with_override(value, url::ParseState::Fragment))
        return invalid("hash", value);
    return dummy.fragment_record().value_or(std::string());
}

}
