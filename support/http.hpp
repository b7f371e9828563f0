// A small HTTP model for the custom-scheme transport: a header map and plain request and
// response records. Header names compare without regard to ASCII case, a name may carry several
// values, and the order of insertion is kept so that responses serialize as they were built.
// Plain values: one thread at a time per object.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::support {

using Bytes = std::vector<std::uint8_t>;

// A token of 1 or more characters out of `!#$%&'*+-.^_`|~`, digits and ASCII letters.
bool is_valid_header_name(std::string_view name);
// Every byte visible ASCII (0x20 to 0x7E) or a horizontal tab; empty text is valid.
bool is_valid_header_value(std::string_view value);

class HeaderMap {
public:
    using Entry = std::pair<std::string, std::string>;

    // The first value under `name`.
    std::optional<std::string_view> get(std::string_view name) const;
    std::vector<std::string_view> get_all(std::string_view name) const;
    bool contains(std::string_view name) const { return get(name).has_value(); }

    void append(std::string name, std::string value);
    // Replaces every value of `name`; the new one takes the place of the first old one, or goes
    // last when there was none.
    void set(std::string name, std::string value);
    void remove(std::string_view name);

    // In insertion order, names as they were given.
    const std::vector<Entry>& entries() const { return m_entries; }
    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }

private:
    std::vector<Entry> m_entries;
};

struct HttpRequest {
    std::string method;
    std::string uri;
    HeaderMap headers;
    Bytes body;
};

struct HttpResponse {
    std::uint16_t status { 200 };
    HeaderMap headers;
    Bytes body;
};

}
