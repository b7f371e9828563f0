// The icon a notification service can show for a page's `icon`.
#include "plugins/notification/notification_icon.hpp"

#include "support/percent.hpp"
#include "support/url/url.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace qdx::notification {

namespace {

    // ASCII letters lowercased, other bytes kept: scheme names and file extensions.
    std::string ascii_lowercase(std::string_view text)
    {
        std::string out(text);
        std::transform(out.begin(), out.end(), out.begin(),
            [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
        return out;
    }

    // Icon names of the freedesktop icon themes: "mail-unread", "org.gnome.Maps", "user-trash-full-symbolic".
    bool is_theme_name(std::string_view text)
    {
        auto const allowed = [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
                || c == '.' || c == '+';
        };
        auto const alphanumeric = [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        };
        if (text.empty() || !alphanumeric(text.front()) || !std::all_of(text.begin(), text.end(), allowed))
            return false;
        // "bell.png" is a file next to the page, not a name in the theme.
        auto const dot = text.rfind('.');
        if (dot == std::string_view::npos)
            return true;
        auto const extension = ascii_lowercase(text.substr(dot + 1));
        constexpr std::string_view image_extensions[]
            = { "png", "svg", "svgz", "jpg", "jpeg", "gif", "ico", "webp", "xpm", "bmp", "avif" };
        return std::find(std::begin(image_extensions), std::end(image_extensions), extension) == std::end(image_extensions);
    }

    // Larger files are not icons; a service would still read and decode them whole.
    constexpr std::uintmax_t largest_icon_file = 1024 * 1024;
    // Theme names are short; a longer text is not one.
    constexpr std::size_t longest_theme_name = 255;

    // An absolute path naming a regular file of at most `largest_icon_file` bytes among the files
    // the application ships (`shipped`, symbolic links and ".." resolved first), in UTF-8 as
    // D-Bus carries it. A page names no other file: the service would open whatever it is given.
    std::optional<std::string> local_file(std::string path, const std::filesystem::path& shipped)
    {
        if (shipped.empty() || path.empty() || path.front() != '/' || path.find('\0') != std::string::npos
            || corvane::support::utf8_lossy(path) != path)
            return std::nullopt;
        std::error_code error;
        auto const folder = std::filesystem::canonical(shipped, error);
        if (error)
            return std::nullopt;
        auto const file = std::filesystem::canonical(path, error);
        if (error || !std::filesystem::is_regular_file(file, error))
            return std::nullopt;
        auto const relative = file.lexically_relative(folder);
        if (relative.empty() || *relative.begin() == "..")
            return std::nullopt;
        auto const size = std::filesystem::file_size(file, error);
        if (error || size > largest_icon_file)
            return std::nullopt;
        return file.string();
    }

    std::optional<std::string> file_url_path(std::string_view text, const std::filesystem::path& shipped)
    {
        auto url = corvane::url::Url::parse(text);
        // A file: URL on another host is not on this machine (the parser makes "localhost" empty).
        if (!url || url->protocol() != "file:" || !url->host().empty())
            return std::nullopt;
        return local_file(corvane::support::percent_decode(url->pathname()), shipped);
    }

    bool starts_with_file_scheme(std::string_view text)
    {
        if (text.size() < 5 || text[4] != ':')
            return false;
        return ascii_lowercase(text.substr(0, 4)) == "file";
    }

}

std::string notification_icon(
    const std::optional<std::string>& requested, std::string_view application_icon, const std::filesystem::path& shipped)
{
    if (!requested || requested->empty())
        return std::string(application_icon);
    std::optional<std::string> shown;
    if (starts_with_file_scheme(*requested))
        shown = file_url_path(*requested, shipped);
    else if (requested->front() == '/')
        shown = local_file(*requested, shipped);
    else if (requested->size() <= longest_theme_name && is_theme_name(*requested))
        shown = *requested;
    return shown.value_or(std::string(application_icon));
}

}
