// Host parsing of the URL Standard: domains, IPv4 and IPv6 addresses, opaque hosts.
// Internal to the URL parser; the result is the serialized host with its kind.
#pragma once

#include "support/expected.hpp"
#include "support/url/url.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::url {

struct ParsedHost {
    HostKind kind { HostKind::None };
    std::string serialized;
};

// The host parser; `is_opaque` is true for hosts of non-special schemes.
Expected<ParsedHost> parse_host(std::string_view input, bool is_opaque);

Expected<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input);
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address);
Expected<std::uint32_t> parse_ipv4(std::string_view input);
std::string serialize_ipv4(std::uint32_t address);
bool ends_in_a_number(std::string_view domain);

}
