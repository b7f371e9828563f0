// BaseDirectory: the well-known directories a page may ask for by number, and where each one is
// on Linux. The XDG base directories come from XDG_CACHE_HOME, XDG_CONFIG_HOME, XDG_DATA_HOME,
// XDG_BIN_HOME and XDG_RUNTIME_DIR (a relative value is ignored, as the XDG rules say), falling
// back to the usual places under HOME; the user directories (documents, music, ...) come from
// the user's `user-dirs.dirs`, and a directory it does not name is unknown. The environment is
// read on every call, so a changed HOME takes effect at once. Any thread.
#pragma once

#include "base/json.hpp"
#include "base/result.hpp"
#include "support/expected.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace corvane::plugins::path {

enum class BaseDirectory : std::uint16_t {
    Audio = 1,
    Cache,
    Config,
    Data,
    LocalData,
    Document,
    Download,
    Picture,
    Public,
    Video,
    Resource,
    Temp,
    AppConfig,
    AppData,
    AppLocalData,
    AppCache,
    AppLog,
    Desktop,
    Executable,
    Font,
    Home,
    Runtime,
    Template,
};

// A page's number: 1 to 23; anything else fails with the texts argument errors carry.
support::Expected<BaseDirectory> read_base_directory(const Json& value);

// The directory on this machine; "unknown path" when the environment does not provide it.
// `identifier` names the application's own folders.
Result<std::string> base_directory(BaseDirectory directory, std::string_view identifier);

// Where the application's resources are for the program at `executable`: its own folder when
// it runs from the build tree (CMake leaves `build_tree_marker` beside it there), otherwise the
// installed data folder, found relative to the executable and made canonical; a data folder that
// does not exist is the operating system's error.
Result<std::string> resource_directory(const std::filesystem::path& executable);
Result<std::string> resource_directory();

// The name of the file CMake writes beside executables in the build tree.
std::string_view build_tree_marker();
// Where the installed data folder is, relative to the installed executable's folder.
std::string_view installed_resources_from_executable_folder();

}
