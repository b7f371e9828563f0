/*
 * Restarts the application: finds the program file to run again, starts it as a new process with
 * the given arguments and the current environment, then exits this process. restart_process reads
 * the running program from /proc/self/exe. restart_target swaps in the executable that a bundle's
 * Info.plist names when the program sits in Contents/MacOS. spawn_detached starts it through
 * posix_spawn without waiting.
 */
#include "base/restart.hpp"

#include "base/log.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <spawn.h>

extern char** environ;

namespace corvane {

namespace {

    // The value of a <key> in an XML property list: enough for the one string key we read.
    std::string plist_string(const std::filesystem::path& plist, std::string_view key)
    {
        std::ifstream file(plist);
        std::string const text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        auto const key_at = text.find("<key>" + std::string(key) + "</key>");
        if (key_at == std::string::npos)
            return {};
        auto const open = text.find("<string>", key_at);
        auto const close = text.find("</string>", open);
        if (open == std::string::npos || close == std::string::npos)
            return {};
        // 8 is the length of "<string>". The result is the text of the first string element after
        // the key. A missing file reads as empty text and yields nothing.
        return text.substr(open + 8, close - open - 8);
    }

}

std::filesystem::path restart_target(const std::filesystem::path& current_program)
{
    auto const folder = current_program.parent_path();
    // For a program at …/Contents/MacOS/prog, Info.plist is read from Contents, and the result is
    // the MacOS folder joined with its CFBundleExecutable value.
    if (folder.filename() == "MacOS" && folder.parent_path().filename() == "Contents") {
        auto const executable = plist_string(folder.parent_path() / "Info.plist", "CFBundleExecutable");
        if (!executable.empty())
            return folder / executable;
    }
    return current_program;
}

Result<void> spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args)
{
    std::vector<std::string> argv_text { program.string() };
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : argv_text)
        argv.push_back(arg.data());
    // argv points into argv_text, which outlives the posix_spawn call. argv[0] is the program
    // path, and the null entry ends the list.
    argv.push_back(nullptr);
    pid_t pid {};
    // posix_spawn returns its error number rather than setting errno, hence strerror(error).
    int const error = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (error != 0)
        return fail(Error::io(std::strerror(error)));
    return {};
}

void restart_process(const std::vector<std::string>& args)
{
    std::error_code error;
    auto const current = std::filesystem::read_symlink("/proc/self/exe", error);
    // A program path that cannot be read counts as a failed start: it is logged, and the process
    // still exits with status 0 below.
    auto started = error ? Result<void>(fail(Error::io(error.message()))) : spawn_detached(restart_target(current), args);
    if (!started)
        log::error("failed to restart app: " + started.error().text());
    std::fflush(stdout);
    std::exit(0);
}

}
