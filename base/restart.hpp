// Restarting the application: the program to start again (the running program file, or inside a
// macOS bundle the executable its Info.plist names) and starting it with the same arguments.
#pragma once

#include "base/result.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace corvane {

// The program a restart starts, given the running program's file.
std::filesystem::path restart_target(const std::filesystem::path& current_program);

// Starts `program` with `args` as a new process without waiting for it.
Result<void> spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args);

// Starts the program again with the process's arguments, then ends this process with status 0.
// A failure to start is logged ("failed to restart app: …"); the process ends all the same.
[[noreturn]] void restart_process(const std::vector<std::string>& args);

}
