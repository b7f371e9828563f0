// The component canonicalizers of URL Pattern: they run the fixed text of a pattern (and the
// components of a dictionary input) through the URL parser, so a pattern is written in the same
// form the URL parser gives its components. Each fails on text the URL parser rejects.
#pragma once

#include "support/expected.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace corvane::urlpattern {

support::Expected<std::string> canonicalize_protocol(std::string_view value);
support::Expected<std::string> canonicalize_username(std::string_view value);
support::Expected<std::string> canonicalize_password(std::string_view value);
support::Expected<std::string> canonicalize_hostname(
    std::string_view value, std::optional<std::string_view> protocol = {});
// The fixed text of a hostname pattern, which may be only a piece of a host ("192.168." before
// a wildcard).
support::Expected<std::string> canonicalize_hostname_pattern_text(std::string_view value);
support::Expected<std::string> canonicalize_ipv6_hostname(std::string_view value);
support::Expected<std::string> canonicalize_port(std::string_view value, std::optional<std::string_view> protocol = {});
support::Expected<std::string> canonicalize_pathname(std::string_view value);
support::Expected<std::string> canonicalize_opaque_pathname(std::string_view value);
support::Expected<std::string> canonicalize_search(std::string_view value);
support::Expected<std::string> canonicalize_hash(std::string_view value);

}
