// What a notification shows as its icon. The desktop's notification service takes an icon name
// of the icon theme or the path of a local image file, and fetches nothing. A page's `icon` is
// written for a browser (often an http(s) or data: URL, or a path relative to the page), so only
// what the service can show as it is passes: a theme name, or a file the application ships (in
// `shipped`, its resource directory; at most 1 MiB) given as an absolute path or a file: URL
// (which becomes its path). The service opens any file it is handed, so a page names no other.
// Anything else shows the application's own icon, as no icon at all does. Pure apart from
// looking at the file system; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qdx::notification {

std::string notification_icon(
    const std::optional<std::string>& requested, std::string_view application_icon, const std::filesystem::path& shipped);

}
