// Where the well-known directories are on Linux.
#include "plugins/path/base_directory.hpp"

#include "ipc/command_arg.hpp"
#include "plugins/path/path_arithmetic.hpp"
#include "support/xdg_base.hpp"

#include <cstdlib>
#include <fmt/format.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

#ifndef CORVANE_BUILD_TREE_MARKER
// Used when the build defines no marker file name of its own.
#define CORVANE_BUILD_TREE_MARKER "corvane-build-tree"
#endif
#ifndef CORVANE_RESOURCES_FROM_PROGRAM_DIR
// The installed data folder relative to the program's folder. For a program in /usr/bin this
// resolves to /usr/share/qdx-desktop.
#define CORVANE_RESOURCES_FROM_PROGRAM_DIR "../../share/qdx-desktop"
#endif

namespace corvane::plugins::path {

namespace {

    // These bounds are the range read_base_directory accepts: the enumerators from Audio = 1 to
    // Template = 23.
    constexpr std::uint16_t first_directory = 1;
    constexpr std::uint16_t last_directory = 23;

    using support::home_directory;

    // `base` is taken by value and extended with push, so "/home/u" and "Music" give
    // "/home/u/Music". A `name` that starts with "/" replaces `base` entirely.
    std::string child(std::string base, std::string_view name)
    {
        push(base, name);
        return base;
    }

    // Backslashes in user-dirs.dirs quote the next character, as in the shell.
    std::string shell_unescape(std::string_view text)
    {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\\' && i + 1 < text.size())
                ++i;
            out += text[i];
        }
        return out;
    }

    // A trailing carriage return is removed as well, so a user-dirs.dirs saved with CRLF line
    // endings still matches keys and quotes.
    std::string_view trim_blank(std::string_view text)
    {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
            text.remove_suffix(1);
        return text;
    }

    // One entry of user-dirs.dirs (`XDG_DOCUMENTS_DIR="$HOME/Documents"`); a directory set to the
    // home directory itself is switched off there, so it counts as absent.
    std::optional<std::string> user_directory(std::string_view name)
    {
        // HOME is needed to expand "$HOME/" values, and the config home is needed to find the
        // file. If either is missing, every entry counts as absent.
        auto home = home_directory();
        if (!home)
            return std::nullopt;
        auto config = support::xdg_config_home();
        if (!config)
            return std::nullopt;
        std::ifstream file(child(*config, "user-dirs.dirs"));
        if (!file)
            return std::nullopt;
        // For example, "MUSIC" becomes the key "XDG_MUSIC_DIR".
        auto const key = fmt::format("XDG_{}_DIR", name);
        std::string line;
        // The first line that matches the key and has a usable value wins; the lines after it are
        // not read.
        while (std::getline(file, line)) {
            auto const equals = line.find('=');
            if (equals == std::string::npos || trim_blank(std::string_view(line).substr(0, equals)) != key)
                continue;
            auto value = trim_blank(std::string_view(line).substr(equals + 1));
            // Only double-quoted values are accepted. An unquoted line is skipped and the search
            // goes on.
            if (value.size() < 2 || value.front() != '"' || value.back() != '"')
                continue;
            value = value.substr(1, value.size() - 2);
            constexpr std::string_view home_prefix = "$HOME/";
            // "$HOME/" with nothing after it is the file's way of switching the directory off.
            if (value == home_prefix)
                continue;
            if (value.starts_with(home_prefix))
                return child(*home, shell_unescape(value.substr(home_prefix.size())));
            // An absolute value is used as written, after unescaping. Any other form, such as a
            // relative path, is skipped.
            if (value.starts_with('/'))
                return shell_unescape(value);
        }
        return std::nullopt;
    }

    // An absent base stays absent, so calls can be nested as in the AppLog case without checking
    // each level.
    std::optional<std::string> in_home(std::optional<std::string> base, std::string_view name)
    {
        if (!base)
            return std::nullopt;
        return child(std::move(*base), name);
    }

    std::optional<std::string> cache() { return support::xdg_cache_home(); }
    std::optional<std::string> config() { return support::xdg_config_home(); }
    std::optional<std::string> data() { return support::xdg_data_home(); }

    std::optional<std::string> executable_directory()
    {
        // XDG_BIN_HOME is used only when set to an absolute path; otherwise the directory is
        // ~/.local/bin.
        if (auto value = support::absolute_path_variable("XDG_BIN_HOME"))
            return value;
        return in_home(home_directory(), ".local/bin");
    }

    std::optional<std::string> runtime_directory() { return support::absolute_path_variable("XDG_RUNTIME_DIR"); }

    std::string temp_directory()
    {
        auto const* value = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset. This directory never fails, which is why Temp bypasses
        // `known`.
        return value && *value ? value : "/tmp";
    }

    // Turns an absent directory into the "unknown path" error that every environment-based case
    // shares.
    Result<std::string> known(std::optional<std::string> directory)
    {
        if (!directory)
            return fail(Error::unknown_path());
        return std::move(*directory);
    }

}

support::Expected<BaseDirectory> read_base_directory(const Json& value)
{
    // A value that is not an unsigned 16-bit number fails with read_json_as's own text.
    auto const number = ipc::read_json_as<std::uint16_t>(value);
    if (!number)
        return support::failure(number.error());
    // The message lists every accepted number, as in "invalid value: 24, expected one of: 1, 2, …,
    // 23".
    if (*number < first_directory || *number > last_directory) {
        std::string expected;
        for (auto n = first_directory; n <= last_directory; ++n)
            expected += fmt::format("{}{}", n == first_directory ? "" : ", ", n);
        return support::failure(fmt::format("invalid value: {}, expected one of: {}", *number, expected));
    }
    // The range check above guarantees the cast lands on a named enumerator.
    return static_cast<BaseDirectory>(*number);
}

Result<std::string> base_directory(BaseDirectory directory, std::string_view identifier)
{
    switch (directory) {
    case BaseDirectory::Audio:
        return known(user_directory("MUSIC"));
    case BaseDirectory::Cache:
        return known(cache());
    case BaseDirectory::Config:
        return known(config());
    case BaseDirectory::Data:
    // LocalData and Data are the same directory on Linux; the same holds for AppLocalData and
    // AppData.
    case BaseDirectory::LocalData:
        return known(data());
    case BaseDirectory::Document:
        return known(user_directory("DOCUMENTS"));
    case BaseDirectory::Download:
        return known(user_directory("DOWNLOAD"));
    case BaseDirectory::Picture:
        return known(user_directory("PICTURES"));
    case BaseDirectory::Public:
        return known(user_directory("PUBLICSHARE"));
    case BaseDirectory::Video:
        return known(user_directory("VIDEOS"));
    case BaseDirectory::Resource:
        // Resource fails with its own I/O error rather than "unknown path".
        return resource_directory();
    case BaseDirectory::Temp:
        return temp_directory();
    case BaseDirectory::AppConfig:
        return known(in_home(config(), identifier));
    case BaseDirectory::AppData:
    case BaseDirectory::AppLocalData:
        return known(in_home(data(), identifier));
    case BaseDirectory::AppCache:
        return known(in_home(cache(), identifier));
    case BaseDirectory::AppLog:
        // For example, data "/home/u/.local/share" with identifier "com.x" gives
        // "/home/u/.local/share/com.x/logs".
        return known(in_home(in_home(data(), identifier), "logs"));
    case BaseDirectory::Desktop:
        return known(user_directory("DESKTOP"));
    case BaseDirectory::Executable:
        return known(executable_directory());
    case BaseDirectory::Font:
        return known(in_home(data(), "fonts"));
    case BaseDirectory::Home:
        return known(home_directory());
    case BaseDirectory::Runtime:
        return known(runtime_directory());
    case BaseDirectory::Template:
        return known(user_directory("TEMPLATES"));
    }
    // Reached only for a value outside the enumerators, which read_base_directory never produces.
    return fail(Error::unknown_path());
}

std::string_view build_tree_marker() { return CORVANE_BUILD_TREE_MARKER; }
std::string_view installed_resources_from_executable_folder() { return CORVANE_RESOURCES_FROM_PROGRAM_DIR; }

Result<std::string> resource_directory(const std::filesystem::path& executable)
{
    auto const folder = executable.parent_path();
    std::error_code error;
    // If exists() itself reports an error, that counts as no marker, and the installed location is
    // tried instead.
    if (std::filesystem::exists(folder / build_tree_marker(), error))
        return folder.native();
    // canonical resolves ".." and symbolic links, and fails when the folder does not exist; that
    // failure's message becomes the error.
    auto resources = std::filesystem::canonical(folder / installed_resources_from_executable_folder(), error);
    if (error)
        return fail(Error::io(error.message()));
    return resources.native();
}

Result<std::string> resource_directory()
{
    std::error_code error;
    // /proc/self/exe is a symbolic link to the running program on Linux, so reading it gives the
    // executable's path.
    auto const executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return fail(Error::io(error.message()));
    return resource_directory(executable);
}

}
