// Path arithmetic on text, the way the native side reads paths: Unix components (a leading root,
// "." dropped except at the very start of a relative path, ".." kept, repeated and trailing
// slashes ignored), parents and file names, and the normalising walks the `path` commands
// answer with. Nothing here touches the file system except resolve(), which reads the current
// directory. Any thread.
#pragma once

#include "base/result.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::plugins::path {

struct Component {
    enum class Kind { Root, CurDir, ParentDir, Normal };
    Kind kind;
    std::string_view text;
};

std::vector<Component> components(std::string_view path);

// The path without its last component; none for the root alone and for the empty path.
std::optional<std::string_view> parent(std::string_view path);
// The last component when it is a name (not the root, "." or "..").
std::optional<std::string_view> file_name(std::string_view path);
// What follows the last dot of a file name; none for names without a dot or starting with their only dot.
std::optional<std::string_view> extension(std::string_view file_name);

// Appends `part` to `path` as a child, or replaces `path` when `part` is absolute.
void push(std::string& path, std::string_view part);

// Walks the components without touching the disk: "." dropped, ".." removes the last name kept
// so far (nothing when there is none), names joined by slashes.
std::string normalize_lexically(std::string_view path);

std::string normalize(std::string_view path);
std::string join(const std::vector<std::string>& paths);
// Absolute: the current directory with each element pushed in turn, then walked as above.
Result<std::string> resolve(const std::vector<std::string>& paths);

// A path made safe to append to the resource directory: the root becomes `_root_`, each ".."
// becomes `_up_`, "." is dropped, so the result never leaves the directory.
std::string resource_relative(std::string_view path);

}
