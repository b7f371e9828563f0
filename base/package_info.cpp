// Semantic version parsing, written here because no library of the platform offers it for C++.
#include "base/package_info.hpp"

#include <fmt/format.h>
#include <limits>

namespace corvane {

namespace {

    bool is_digit(char c) { return c >= '0' && c <= '9'; }

    // Letters, digits and hyphen, ASCII only: the characters that pre-release and build
    // identifiers may use.
    bool is_identifier_char(char c)
    {
        return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    }

    support::Expected<std::uint64_t> parse_number(std::string_view text, std::string_view what)
    {
        // An empty part, as the middle of "1..3", fails here as an empty minor version number.
        if (text.empty())
            return support::failure(fmt::format("empty {} version number", what));
        // A lone "0" is allowed, but "01" fails.
        if (text.size() > 1 && text.front() == '0')
            return support::failure(fmt::format("invalid leading zero in {} version number", what));
        std::uint64_t value = 0;
        for (const char c : text) {
            if (!is_digit(c))
                return support::failure(fmt::format("unexpected character in {} version number", what));
            const auto digit = static_cast<std::uint64_t>(c - '0');
            // Ensures that value * 10 + digit stays within the 64-bit maximum
            // 18446744073709551615. With value 1844674407370955161 and digit 5, the bound (max -
            // 5) / 10 is 1844674407370955161, so the value is not above it and the result is
            // exactly the maximum. With digit 6 the bound drops to 1844674407370955160 and the
            // number fails as too large.
            if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
                return support::failure(fmt::format("value of {} version number is too large", what));
            value = value * 10 + digit;
        }
        return value;
    }

    // Dot-separated, non-empty identifiers; in a pre-release a numeric identifier has no
    // leading zero (it is compared as a number), in build metadata anything goes.
    support::Expected<void> check_identifiers(std::string_view text, std::string_view what, bool numeric_without_zero)
    {
        std::size_t start = 0;
        while (true) {
            // Each pass takes the text from `start` up to the next dot or the end, so "a..b"
            // yields an empty middle segment and "a." an empty last one; both are rejected.
            const auto dot = text.find('.', start);
            const auto identifier
                = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
            if (identifier.empty())
                return support::failure(fmt::format("empty identifier segment in {}", what));
            bool numeric = true;
            for (const char c : identifier) {
                if (!is_identifier_char(c))
                    return support::failure(fmt::format("unexpected character in {}", what));
                numeric = numeric && is_digit(c);
            }
            // In a pre-release "rc.01" fails, while "rc.0a" passes because it is not all digits.
            // Build metadata skips this check.
            if (numeric_without_zero && numeric && identifier.size() > 1 && identifier.front() == '0')
                return support::failure(fmt::format("invalid leading zero in {} identifier", what));
            if (dot == std::string_view::npos)
                return {};
            start = dot + 1;
        }
    }

}

support::Expected<SemVer> SemVer::parse(std::string_view text)
{
    if (text.empty())
        return support::failure("empty string, expected a semver version");

    SemVer version;
    auto core = text;
    // '+' is split off first, so hyphens in build metadata stay there: "1.2.3-rc.1+build-5" gives
    // build "build-5", pre-release "rc.1" and core "1.2.3".
    const auto plus = core.find('+');
    if (plus != std::string_view::npos) {
        version.build = std::string(core.substr(plus + 1));
        core = core.substr(0, plus);
        auto checked = check_identifiers(version.build, "build metadata", false);
        if (!checked)
            return support::failure(checked.error());
    }
    // An empty part after either marker, as in "1.2.3-", reaches check_identifiers as empty text
    // and fails as an empty identifier segment.
    const auto minus = core.find('-');
    if (minus != std::string_view::npos) {
        version.pre_release = std::string(core.substr(minus + 1));
        core = core.substr(0, minus);
        auto checked = check_identifiers(version.pre_release, "pre-release", true);
        if (!checked)
            return support::failure(checked.error());
    }

    const auto first_dot = core.find('.');
    if (first_dot == std::string_view::npos)
        return support::failure("unexpected end of input while parsing minor version number");
    const auto second_dot = core.find('.', first_dot + 1);
    if (second_dot == std::string_view::npos)
        return support::failure("unexpected end of input while parsing patch version number");

    auto major = parse_number(core.substr(0, first_dot), "major");
    if (!major)
        return support::failure(major.error());
    auto minor = parse_number(core.substr(first_dot + 1, second_dot - first_dot - 1), "minor");
    if (!minor)
        return support::failure(minor.error());
    auto patch = parse_number(core.substr(second_dot + 1), "patch");
    if (!patch)
        return support::failure(patch.error());

    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

// Rebuilds the text from the parts. Text that parse accepted comes back unchanged, because parse
// allows no leading zeros and no empty pre-release or build.
std::string SemVer::to_string() const
{
    auto text = fmt::format("{}.{}.{}", major, minor, patch);
    if (!pre_release.empty())
        text += "-" + pre_release;
    if (!build.empty())
        text += "+" + build;
    return text;
}

}
