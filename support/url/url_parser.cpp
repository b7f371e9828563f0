// The basic URL parser's state machine.
// It runs over bytes of valid UTF-8: every delimiter is ASCII, and the bytes of a non-ASCII code
// point are all >= 0x80, so they are copied or percent-encoded one by one with the same result as
// handling the whole code point.
#include "support/url/url_parser.hpp"

#include "support/url/host.hpp"
#include "support/url/percent_encode.hpp"
#include "support/url/utf8.hpp"

namespace corvane::url {

namespace {

    // Marks the position past the end. Bytes are read as unsigned, so no byte value equals it.
    constexpr int eof = -1;

    bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
    bool is_ascii_alphanumeric(int c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
    // Lowers ASCII letters only. Bytes at or above 0x80 pass through unchanged.
    char to_lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); }

    // A letter followed by ':' or '|', such as "C|". The normalized form below accepts only ':'.
    bool is_windows_drive_letter(std::string_view s)
    {
        return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
    }

    bool is_normalized_windows_drive_letter(std::string_view s)
    {
        return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
    }

    // True for "C:" alone or followed by '/', '\', '?' or '#'. "C:x" does not count.
    bool starts_with_windows_drive_letter(std::string_view s)
    {
        if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2)))
            return false;
        return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
    }

    bool equals_ignoring_case(std::string_view a, std::string_view b)
    {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (to_lower(a[i]) != to_lower(b[i]))
                return false;
        }
        return true;
    }

    // "." or its percent-encoded form in either case, such as "%2E".
    bool is_single_dot_segment(std::string_view s) { return s == "." || equals_ignoring_case(s, "%2e"); }

    bool is_double_dot_segment(std::string_view s)
    {
        return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.")
            || equals_ignoring_case(s, "%2e%2e");
    }

    bool includes_credentials(const Url& url) { return !url.username().empty() || !url.password().empty(); }

    // Every parser failure carries this prefix.
    Expected<void> failure(const char* why) { return support::failure(std::string("invalid URL: ") + why); }

}

UrlParser::UrlParser(std::string_view input, Url& url, const Url* base, std::optional<ParseState> state_override)
    : m_input(input)
    , m_url(url)
    , m_base(base)
    , m_override(state_override)
{
}

// Returns a view into input when it has no tab or newline and is valid UTF-8. Otherwise it returns
// a view into storage. With trim, bytes up to 0x20 are removed from both ends.
std::string_view UrlParser::clean_input(std::string_view input, bool trim, std::string& storage)
{
    if (trim) {
        while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20)
            input.remove_prefix(1);
        while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20)
            input.remove_suffix(1);
    }
    // Tabs, LF and CR are removed wherever they appear, not just at the ends.
    const bool has_tab_or_newline = input.find_first_of("\t\n\r") != std::string_view::npos;
    bool ascii = true;
    for (const char c : input) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    // The ASCII scan lets the common case skip UTF-8 validation.
    const bool valid = ascii || is_valid_utf8(input);
    if (!has_tab_or_newline && valid)
        return input;
    std::string stripped;
    std::string_view source = input;
    if (has_tab_or_newline) {
        stripped.reserve(input.size());
        for (const char c : input) {
            if (c != '\t' && c != '\n' && c != '\r')
                stripped.push_back(c);
        }
        source = stripped;
    }
    storage.clear();
    // Reaching here with valid UTF-8 means tabs or newlines were found, so stripped already holds
    // the whole result.
    if (valid) {
        storage = std::move(stripped);
    } else {
        storage.reserve(source.size() + 8);
        append_repaired_utf8(storage, source);
    }
    return storage;
}

// Removes the last path segment. A file URL whose only segment is a normalized drive letter like
// "C:" keeps it, so ".." cannot climb above the drive.
void UrlParser::shorten_path(Url& url)
{
    if (url.m_scheme == "file" && url.m_path.size() == 1 && is_normalized_windows_drive_letter(url.m_path[0]))
        return;
    if (!url.m_path.empty())
        url.m_path.pop_back();
}

// Runs the state machine one byte at a time, and c becomes eof once pointer reaches the end. A
// state re-reads the current byte in the next state by decrementing pointer before the loop
// increments it.
Expected<void> UrlParser::run()
{
    Url& url = m_url;
    const Url* base = m_base;
    const bool has_override = m_override.has_value();
    ParseState state = m_override.value_or(ParseState::SchemeStart);
    std::string buffer;
    // buffer collects the current scheme, authority, host, port or path segment. These flags carry
    // authority and host parsing across bytes.
    bool at_sign_seen = false;
    bool inside_brackets = false;
    bool password_token_seen = false;
    // Whether the scheme is special is asked on every code point; it changes only where the
    // scheme is assigned below.
    bool special = url.is_special();
    const auto size = static_cast<std::ptrdiff_t>(m_input.size());
    std::ptrdiff_t pointer = 0;

    for (;; ++pointer) {
        // The bounds check keeps every read inside the input. Any position outside it reads as
        // eof.
        const int c = pointer < size && pointer >= 0 ? static_cast<unsigned char>(m_input[static_cast<std::size_t>(pointer)]) : eof;
        // remaining is the input after the current byte, and from_pointer is the input starting at
        // it.
        const auto remaining = [&] {
            const auto from = static_cast<std::size_t>(pointer + 1);
            return from < m_input.size() ? m_input.substr(from) : std::string_view {};
        };
        const auto from_pointer = [&] {
            const auto from = static_cast<std::size_t>(pointer);
            return from < m_input.size() ? m_input.substr(from) : std::string_view {};
        };

        switch (state) {
        case ParseState::SchemeStart:
            // Without an override, a non-letter first byte means there is no scheme. The byte is
            // re-read in NoScheme.
            if (is_ascii_alpha(c)) {
                buffer.push_back(to_lower(c));
                state = ParseState::Scheme;
            } else if (!has_override) {
                state = ParseState::NoScheme;
                --pointer;
            } else {
                return failure("scheme must start with a letter");
            }
            break;

        case ParseState::Scheme:
            if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
                buffer.push_back(to_lower(c));
            } else if (c == ':') {
                if (has_override) {
                    // A setter may not move a URL between the special and the non-special worlds,
                    // nor make a URL with credentials, a port or an empty host a file URL.
                    if (special != is_special_scheme(buffer))
                        return {};
                    if ((includes_credentials(url) || url.m_port) && buffer == "file")
                        return {};
                    if (url.m_scheme == "file" && url.m_host_kind == HostKind::Empty)
                        return {};
                }
                // The scheme is assigned here, so special is recomputed right after.
                url.m_scheme = std::move(buffer);
                buffer.clear();
                special = url.is_special();
                if (has_override) {
                    // Switching a URL with stored port 443 from http to https drops the port,
                    // because it is now the default.
                    if (url.m_port && url.m_port == default_port(url.m_scheme))
                        url.m_port.reset();
                    return {};
                }
                if (url.m_scheme == "file") {
                    state = ParseState::File;
                } else if (special && base && base->m_scheme == url.m_scheme) {
                    state = ParseState::SpecialRelativeOrAuthority;
                } else if (special) {
                    state = ParseState::SpecialAuthoritySlashes;
                } else if (remaining().starts_with('/')) {
                    state = ParseState::PathOrAuthority;
                    ++pointer;
                } else {
                    url.m_opaque_path.emplace();
                    url.m_path.clear();
                    state = ParseState::OpaquePath;
                }
            } else if (!has_override) {
                buffer.clear();
                state = ParseState::NoScheme;
                // -1 makes the next iteration restart at byte 0, now parsed as a schemeless
                // reference. For example, "a b" restarts at the space.
                pointer = -1;
            } else {
                return failure("invalid scheme");
            }
            break;

        case ParseState::NoScheme:
            // A relative reference needs a base. A base with an opaque path accepts only a
            // fragment reference like "#x".
            if (!base || (base->has_opaque_path() && c != '#'))
                return failure("relative URL without a base");
            if (base->has_opaque_path() && c == '#') {
                url.m_scheme = base->m_scheme;
                special = url.is_special();
                url.m_opaque_path = base->m_opaque_path;
                url.m_path.clear();
                url.m_query = base->m_query;
                url.m_fragment.emplace();
                state = ParseState::Fragment;
            } else if (base->m_scheme != "file") {
                state = ParseState::Relative;
                --pointer;
            } else {
                state = ParseState::File;
                --pointer;
            }
            break;

        case ParseState::SpecialRelativeOrAuthority:
            if (c == '/' && remaining().starts_with('/')) {
                state = ParseState::SpecialAuthorityIgnoreSlashes;
                ++pointer;
            } else {
                state = ParseState::Relative;
                --pointer;
            }
            break;

        case ParseState::PathOrAuthority:
            if (c == '/') {
                state = ParseState::Authority;
            } else {
                state = ParseState::Path;
                --pointer;
            }
            break;

        case ParseState::Relative:
            // Without an override, both ways into this state have checked that base exists. The
            // base's scheme is always taken.
            url.m_scheme = base->m_scheme;
            special = url.is_special();
            if (c == '/') {
                state = ParseState::RelativeSlash;
            } else if (special && c == '\\') {
                state = ParseState::RelativeSlash;
            } else {
                url.m_username = base->m_username;
                url.m_password = base->m_password;
                url.m_host_kind = base->m_host_kind;
                url.m_host = base->m_host;
                url.m_port = base->m_port;
                url.m_path = base->m_path;
                url.m_query = base->m_query;
                // At eof the base's path and query stay as they are, so an empty reference gives
                // the base without its fragment.
                if (c == '?') {
                    url.m_query.emplace();
                    state = ParseState::Query;
                } else if (c == '#') {
                    url.m_fragment.emplace();
                    state = ParseState::Fragment;
                } else if (c != eof) {
                    url.m_query.reset();
                    // A relative path replaces the base's last segment: "c" against /a/b gives
                    // /a/c.
                    shorten_path(url);
                    state = ParseState::Path;
                    --pointer;
                }
            }
            break;

        case ParseState::RelativeSlash:
            // For special schemes a backslash counts as a slash here.
            if (special && (c == '/' || c == '\\')) {
                state = ParseState::SpecialAuthorityIgnoreSlashes;
            } else if (c == '/') {
                state = ParseState::Authority;
            } else {
                url.m_username = base->m_username;
                url.m_password = base->m_password;
                url.m_host_kind = base->m_host_kind;
                url.m_host = base->m_host;
                url.m_port = base->m_port;
                state = ParseState::Path;
                --pointer;
            }
            break;

        case ParseState::SpecialAuthoritySlashes:
            // Two slashes, one, or none are all accepted. Whatever slashes follow are skipped in
            // the next state.
            if (c == '/' && remaining().starts_with('/')) {
                state = ParseState::SpecialAuthorityIgnoreSlashes;
                ++pointer;
            } else {
                state = ParseState::SpecialAuthorityIgnoreSlashes;
                --pointer;
            }
            break;

        case ParseState::SpecialAuthorityIgnoreSlashes:
            if (c != '/' && c != '\\') {
                state = ParseState::Authority;
                --pointer;
            }
            break;

        case ParseState::Authority:
            // Each '@' turns the buffered text into userinfo. An earlier '@' is put back as %40,
            // so "a@b@host" gives the username "a%40b". Only the first ':' in the whole userinfo
            // splits username from password.
            if (c == '@') {
                if (at_sign_seen)
                    buffer.insert(0, "%40");
                at_sign_seen = true;
                for (const char b : buffer) {
                    if (b == ':' && !password_token_seen) {
                        password_token_seen = true;
                        continue;
                    }
                    append_encoded(password_token_seen ? url.m_password : url.m_username,
                        static_cast<unsigned char>(b), EncodeSet::Userinfo);
                }
                buffer.clear();
            } else if (c == eof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                if (at_sign_seen && buffer.empty())
                    return failure("credentials without a host");
                // Rewinds pointer to the start of the buffered text, which follows the last '@' or
                // starts the authority, so the host state re-reads it.
                pointer -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
                buffer.clear();
                state = ParseState::Host;
            } else {
                buffer.push_back(static_cast<char>(c));
            }
            break;

        case ParseState::Host:
        case ParseState::Hostname:
            // With an override on a file URL, FileHost handles the host.
            if (has_override && url.m_scheme == "file") {
                --pointer;
                state = ParseState::FileHost;
            } else if (c == ':' && !inside_brackets) {
                if (buffer.empty())
                    return failure("missing host");
                if (has_override && *m_override == ParseState::Hostname)
                    return failure("a hostname cannot hold a port");
                // The second argument is true for non-special schemes.
                auto host = parse_host(buffer, !special);
                if (!host)
                    return tl::unexpected(host.error());
                url.m_host_kind = host->kind;
                url.m_host = std::move(host->serialized);
                buffer.clear();
                state = ParseState::Port;
            } else if (c == eof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                --pointer;
                if (special && buffer.empty())
                    return failure("missing host");
                if (has_override && buffer.empty() && (includes_credentials(url) || url.m_port))
                    return failure("cannot remove the host of a URL with credentials or a port");
                auto host = parse_host(buffer, !special);
                if (!host)
                    return tl::unexpected(host.error());
                url.m_host_kind = host->kind;
                url.m_host = std::move(host->serialized);
                buffer.clear();
                state = ParseState::PathStart;
                // The host setters stop after the host and leave the path alone.
                if (has_override)
                    return {};
            } else {
                if (c == '[')
                    inside_brackets = true;
                if (c == ']')
                    inside_brackets = false;
                buffer.push_back(static_cast<char>(c));
            }
            break;

        case ParseState::Port:
            if (is_ascii_digit(c)) {
                buffer.push_back(static_cast<char>(c));
            } else if (c == eof || c == '/' || c == '?' || c == '#' || (special && c == '\\') || has_override) {
                if (!buffer.empty()) {
                    std::uint32_t port = 0;
                    for (const char d : buffer) {
                        // Checking after each digit keeps the sum small. "65536" fails on its last
                        // digit, and "0080" gives 80.
                        port = port * 10 + static_cast<std::uint32_t>(d - '0');
                        if (port > 65535)
                            return failure("port out of range");
                    }
                    const auto number = static_cast<std::uint16_t>(port);
                    // A scheme's default port is never stored: http with port 80 leaves no port.
                    if (default_port(url.m_scheme) == number)
                        url.m_port.reset();
                    else
                        url.m_port = number;
                    buffer.clear();
                    if (has_override)
                        return {};
                }
                // Under an override this is reached only when no digit came first.
                if (has_override)
                    return failure("invalid port");
                state = ParseState::PathStart;
                --pointer;
            } else {
                return failure("invalid port");
            }
            break;

        case ParseState::File:
            // Every URL entering this state becomes a file URL with an empty host. The base or the
            // input may replace the host later.
            url.m_scheme = "file";
            special = true;
            url.m_host_kind = HostKind::Empty;
            url.m_host.clear();
            if (c == '/' || c == '\\') {
                state = ParseState::FileSlash;
            } else if (base && base->m_scheme == "file") {
                url.m_host_kind = base->m_host_kind;
                url.m_host = base->m_host;
                url.m_path = base->m_path;
                url.m_query = base->m_query;
                if (c == '?') {
                    url.m_query.emplace();
                    state = ParseState::Query;
                } else if (c == '#') {
                    url.m_fragment.emplace();
                    state = ParseState::Fragment;
                } else if (c != eof) {
                    url.m_query.reset();
                    if (!starts_with_windows_drive_letter(from_pointer()))
                        shorten_path(url);
                    else
                        url.m_path.clear();
                    state = ParseState::Path;
                    --pointer;
                }
            } else {
                state = ParseState::Path;
                --pointer;
            }
            break;

        case ParseState::FileSlash:
            if (c == '/' || c == '\\') {
                state = ParseState::FileHost;
            } else {
                if (base && base->m_scheme == "file") {
                    url.m_host_kind = base->m_host_kind;
                    url.m_host = base->m_host;
                    if (!starts_with_windows_drive_letter(from_pointer()) && !base->m_path.empty()
                        && is_normalized_windows_drive_letter(base->m_path[0]))
                        url.m_path.push_back(base->m_path[0]);
                }
                state = ParseState::Path;
                --pointer;
            }
            break;

        case ParseState::FileHost:
            if (c == eof || c == '/' || c == '\\' || c == '?' || c == '#') {
                --pointer;
                if (!has_override && is_windows_drive_letter(buffer)) {
                    // The drive letter stays in the buffer and becomes the first path segment.
                    state = ParseState::Path;
                } else if (buffer.empty()) {
                    url.m_host_kind = HostKind::Empty;
                    url.m_host.clear();
                    if (has_override)
                        return {};
                    state = ParseState::PathStart;
                } else {
                    auto host = parse_host(buffer, !special);
                    if (!host)
                        return tl::unexpected(host.error());
                    // "localhost" as a file host is stored as the empty host.
                    if (host->serialized == "localhost") {
                        host->kind = HostKind::Empty;
                        host->serialized.clear();
                    }
                    url.m_host_kind = host->kind;
                    url.m_host = std::move(host->serialized);
                    if (has_override)
                        return {};
                    buffer.clear();
                    state = ParseState::PathStart;
                }
            } else {
                buffer.push_back(static_cast<char>(c));
            }
            break;

        case ParseState::PathStart:
            // Special schemes always get a path, and a leading slash or backslash is consumed.
            if (special) {
                state = ParseState::Path;
                if (c != '/' && c != '\\')
                    --pointer;
            } else if (!has_override && c == '?') {
                url.m_query.emplace();
                state = ParseState::Query;
            } else if (!has_override && c == '#') {
                url.m_fragment.emplace();
                state = ParseState::Fragment;
            } else if (c != eof) {
                state = ParseState::Path;
                if (c != '/')
                    --pointer;
            } else if (has_override && url.m_host_kind == HostKind::None) {
                url.m_path.emplace_back();
            }
            break;

        case ParseState::Path: {
            const bool slash = c == '/' || (special && c == '\\');
            if (c == eof || slash || (!has_override && (c == '?' || c == '#'))) {
                // ".." drops the last segment. When it ends the path, an empty segment keeps the
                // trailing slash: /a/b/.. gives /a/.
                if (is_double_dot_segment(buffer)) {
                    shorten_path(url);
                    if (!slash)
                        url.m_path.emplace_back();
                } else if (is_single_dot_segment(buffer) && !slash) {
                    url.m_path.emplace_back();
                } else if (!is_single_dot_segment(buffer)) {
                    // The first segment of a file path, such as "C|", is normalized to "C:".
                    if (url.m_scheme == "file" && url.m_path.empty() && is_windows_drive_letter(buffer))
                        buffer[1] = ':';
                    url.m_path.push_back(std::move(buffer));
                }
                buffer.clear();
                if (c == '?') {
                    url.m_query.emplace();
                    state = ParseState::Query;
                } else if (c == '#') {
                    url.m_fragment.emplace();
                    state = ParseState::Fragment;
                }
            } else {
                // Bytes are encoded as they are buffered. '%' and '.' pass unchanged, so dot
                // segments like "%2e" are still recognized.
                append_encoded(buffer, static_cast<unsigned char>(c), EncodeSet::Path);
            }
            break;
        }

        case ParseState::OpaquePath:
            if (c == '?') {
                url.m_query.emplace();
                state = ParseState::Query;
            } else if (c == '#') {
                url.m_fragment.emplace();
                state = ParseState::Fragment;
            } else if (c == ' ') {
                // A space right before the query or fragment would be lost to trimming when the
                // href is parsed again, so it is kept as %20.
                const auto rest = remaining();
                if (!rest.empty() && (rest[0] == '?' || rest[0] == '#'))
                    url.m_opaque_path->append("%20");
                else
                    url.m_opaque_path->push_back(' ');
            } else if (c != eof) {
                // Only C0 controls and bytes outside printable ASCII are encoded in an opaque
                // path.
                append_encoded(*url.m_opaque_path, static_cast<unsigned char>(c), EncodeSet::C0Control);
            }
            break;

        case ParseState::Query:
            // Under an override '#' stays in the query and is written as %23, since both query
            // sets contain it.
            if ((!has_override && c == '#') || c == eof) {
                if (c == '#') {
                    url.m_fragment.emplace();
                    state = ParseState::Fragment;
                }
            } else {
                // A state override can enter here with no query yet, so the query is created on
                // its first byte.
                if (!url.m_query)
                    url.m_query.emplace();
                append_encoded(*url.m_query, static_cast<unsigned char>(c),
                    special ? EncodeSet::SpecialQuery : EncodeSet::Query);
            }
            break;

        case ParseState::Fragment:
            if (c != eof) {
                if (!url.m_fragment)
                    url.m_fragment.emplace();
                // The fragment set adds space, '"', '<', '>' and '`' to the C0 control set.
                append_encoded(*url.m_fragment, static_cast<unsigned char>(c), EncodeSet::Fragment);
            }
            break;
        }

        // A state that steps back at eof gets one more pass with eof in its next state. Otherwise
        // the eof step is the last one.
        if (pointer >= size)
            return {};
    }
}


}
