// The user's home and XDG base directories.
#include "support/xdg_base.hpp"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace corvane::support {

namespace {

    // An unset variable and one set to the empty string are treated alike, so callers fall back in
    // both cases.
    std::optional<std::string> environment(const char* name)
    {
        auto const* value = std::getenv(name);
        if (!value || !*value)
            return std::nullopt;
        return std::string(value);
    }

}

std::optional<std::string> home_directory()
{
    if (auto home = environment("HOME"))
        return home;
    // No HOME (a service, say): the account database still knows.
    auto size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the limit is indeterminate, and a fixed 16384-byte buffer is used
    // then. A buffer too small makes getpwuid_r fail, which gives nothing rather than a retry.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    // An error return, no matching entry, and a missing or empty home field all give nothing.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir
        || !*found->pw_dir)
        return std::nullopt;
    return std::string(found->pw_dir);
}

std::optional<std::string> absolute_path_variable(const char* variable)
{
    // front() is never reached on an empty string, because environment() already turns an empty
    // value into nothing.
    if (auto value = environment(variable); value && value->front() == '/')
        return value;
    return std::nullopt;
}

std::optional<std::string> xdg_base_directory(const char* variable, std::string_view fallback)
{
    if (auto value = absolute_path_variable(variable))
        return value;
    auto home = home_directory();
    if (!home)
        return std::nullopt;
    // Example: HOME "/home/u" and fallback ".cache" give "/home/u/.cache", while a HOME of "/"
    // gives "/.cache" without a doubled slash.
    if (!home->ends_with('/'))
        home->push_back('/');
    home->append(fallback);
    return home;
}

}
