// The test-only `load` command family.
#include "tests/e2e/load_plugin.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace corvane::test {

namespace {

    // Upper bound on the `delay` command's sleep: a larger ms is cut to this, so a call with 5000
    // sleeps 1000 ms and answers 1000.
    constexpr std::uint32_t longest_delay_ms = 1000;
    constexpr std::string_view web_process_program = "WebKitWebProcess";

    // The parent of a process, from /proc/<pid>/stat: the field after the state, which follows
    // the program name in parentheses (a name that may itself hold spaces and parentheses).
    std::optional<pid_t> parent_of(const std::filesystem::path& process)
    {
        std::ifstream file(process / "stat");
        std::string stat;
        std::getline(file, stat);
        // rfind takes the last ')', so a program name holding ')' or spaces cannot shift the
        // fields: "42 (a) b) S 7 ..." leaves " S 7 ...", read as state 'S' and parent 7. A stat
        // file that cannot be read gives an empty line and so nullopt.
        auto const close = stat.rfind(')');
        if (close == std::string::npos)
            return std::nullopt;
        std::istringstream rest(stat.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        if (!(rest >> state >> parent))
            return std::nullopt;
        return parent;
    }

    // The first NUL-separated field of cmdline, or an empty string when the file is empty or
    // cannot be read.
    std::string program_of(const std::filesystem::path& process)
    {
        std::ifstream file(process / "cmdline", std::ios::binary);
        std::string program;
        std::getline(file, program, '\0');
        return program;
    }

}

std::vector<pid_t> web_content_processes()
{
    // Maps each pid to its parent pid, for every process whose stat could be parsed; the rest are
    // left out.
    std::map<pid_t, pid_t> parents;
    std::error_code error;
    // The error_code overload keeps an unreadable /proc from throwing; the loop then sees no
    // entries and the result is empty.
    for (auto const& entry : std::filesystem::directory_iterator("/proc", error)) {
        auto const name = entry.path().filename().string();
        // Only all-digit names are processes; entries such as "self" are skipped.
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        if (auto const parent = parent_of(entry.path()))
            parents.emplace(static_cast<pid_t>(std::stol(name)), *parent);
    }
    // Seeded with this process; each pass adds every process whose parent is already in the set,
    // so it ends as this process and all its descendants.
    std::set<pid_t> ours { ::getpid() };
    // Parents may carry higher pids than their children once pids wrap: repeat until stable.
    for (bool grew = true; grew;) {
        grew = false;
        for (auto const& [pid, parent] : parents) {
            if (ours.contains(parent) && ours.insert(pid).second)
                grew = true;
        }
    }
    std::vector<pid_t> found;
    for (auto const pid : ours) {
        // This process itself is never returned; ends_with lets a full path to the program match
        // as well as the bare name.
        if (pid != ::getpid() && program_of("/proc/" + std::to_string(pid)).ends_with(web_process_program))
            found.push_back(pid);
    }
    return found;
}

std::optional<std::uint64_t> resident_kib()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:"))
            return std::stoull(line.substr(6));
    }
    return std::nullopt;
}

LoadPlugin::LoadPlugin(std::shared_ptr<LoadState> state)
    : CommandPlugin("load")
    , m_state(std::move(state))
{
    add_command("delay", [](ipc::Invoke& invoke) {
        // A missing or ill-typed ms answers the argument error and spawns nothing.
        auto const ms = arguments(invoke).required<std::uint32_t>("ms");
        if (!ms)
            return invoke.resolver.invoke_error(ms.error());
        // Clamped before capture, so the answer is the time actually slept.
        spawn_command(invoke, [ms = std::min(*ms, longest_delay_ms)]() -> Result<Json> {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            return Json(ms);
        });
    });
    add_command("kill_web_process", [state = m_state](ipc::Invoke& invoke) {
        auto const processes = web_content_processes();
        {
            // The lock covers the kills and their record together, so a `kills` call never sees a
            // partial count.
            std::lock_guard const lock(state->mutex);
            for (auto const pid : processes) {
                // Only pids that kill() accepted are recorded; the answer below is the number
                // found.
                if (::kill(pid, SIGKILL) == 0)
                    state->killed.push_back(pid);
            }
        }
        invoke.resolver.resolve(Json(processes.size()));
    });
    add_command("kills", [state = m_state](ipc::Invoke& invoke) {
        std::lock_guard const lock(state->mutex);
        invoke.resolver.resolve(Json(state->killed.size()));
    });
    add_command("cycle", [state = m_state](ipc::Invoke& invoke) {
        auto const n = arguments(invoke).required<std::uint32_t>("n");
        if (!n)
            return invoke.resolver.invoke_error(n.error());
        {
            std::lock_guard const lock(state->mutex);
            state->last_cycle = *n;
            // Samples at cycle 1 and each multiple of 100 (1, 100, 200, ...); a failed status read
            // keeps no sample, and a repeated cycle number overwrites its earlier one.
            if (*n == 1 || *n % 100 == 0) {
                if (auto const rss = resident_kib())
                    state->rss_kib[*n] = *rss;
            }
        }
        invoke.resolver.resolve(Json());
    });
}

// These must match the add_command names above, each prefixed "plugin:load|".
std::vector<std::string> LoadPlugin::command_names()
{
    return { "plugin:load|delay", "plugin:load|kill_web_process", "plugin:load|kills", "plugin:load|cycle" };
}

}
