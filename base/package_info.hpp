// PackageInfo: the application's package description (name, version, authors), read by the
// app commands and the default menu. A plain value, built once at start-up.
#pragma once

#include "support/expected.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

// A semantic version, MAJOR.MINOR.PATCH[-PRE-RELEASE][+BUILD], as Semantic Versioning 2.0.0
// writes it: no leading zeros in numbers, identifiers of ASCII letters, digits and hyphens.
struct SemVer {
    std::uint64_t major { 0 };
    std::uint64_t minor { 0 };
    std::uint64_t patch { 0 };
    std::string pre_release; // empty when absent, without the '-'
    std::string build; // empty when absent, without the '+'

    static support::Expected<SemVer> parse(std::string_view text);
    std::string to_string() const;

    bool operator==(const SemVer&) const = default;
};

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string internal_name;
};

}
