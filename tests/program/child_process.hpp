// ChildProcess: starts a program with a given environment, its standard output and error going
// to files, and always reaps it: the destructor kills a child that is still running and waits for
// it, so no test or measurement leaves a process behind. Also reads what /proc says about a
// process: its peak resident size and its children. Used from one thread.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qdx::test {

// The current environment with `removed` names dropped and `added` entries ("NAME=value") put last.
inline std::vector<std::string> environment_with(
    const std::vector<std::string>& removed, const std::vector<std::string>& added = {})
{
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        std::string const text(*entry);
        auto const name = text.substr(0, text.find('='));
        bool drop = false;
        for (auto const& candidate : removed)
            drop = drop || candidate == name;
        for (auto const& candidate : added)
            drop = drop || candidate.substr(0, candidate.find('=')) == name;
        if (!drop)
            result.push_back(text);
    }
    result.insert(result.end(), added.begin(), added.end());
    return result;
}

inline std::string read_file(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The peak resident set size of a process in KiB (VmHWM), or nothing once it is gone.
inline std::optional<long> peak_rss_kib(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return std::nullopt;
}

// The live descendants of `ancestor` whose command name (as /proc shows it, at most 15 bytes) is
// `name`. Descendants, not children: WebKit may start its helper processes inside a sandbox
// launcher, which sits between them and the UI process.
inline std::vector<pid_t> descendants_named(pid_t ancestor, const std::string& name)
{
    struct Entry {
        pid_t pid;
        pid_t parent;
        std::string name;
    };
    std::vector<Entry> entries;
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator("/proc", error)) {
        auto const pid_text = entry.path().filename().string();
        if (pid_text.empty() || pid_text.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // /proc/<pid>/stat: "pid (comm) state ppid ..."; comm may hold spaces and parentheses.
        auto const stat = read_file(entry.path() / "stat");
        auto const open = stat.find('(');
        auto const close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        std::istringstream rest(stat.substr(close + 1));
        char state = 0;
        long parent = 0;
        rest >> state >> parent;
        if (state != 'Z')
            entries.push_back({ static_cast<pid_t>(std::stol(pid_text)), static_cast<pid_t>(parent),
                stat.substr(open + 1, close - open - 1) });
    }
    std::vector<pid_t> found;
    std::vector<pid_t> frontier { ancestor };
    while (!frontier.empty()) {
        pid_t const current = frontier.back();
        frontier.pop_back();
        for (auto const& entry : entries) {
            if (entry.parent != current)
                continue;
            frontier.push_back(entry.pid);
            if (entry.name == name)
                found.push_back(entry.pid);
        }
    }
    return found;
}

class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& environment,
        const std::vector<std::string>& arguments = {})
    {
        char directory[] = "/tmp/qdx-program-XXXXXX";
        if (!::mkdtemp(directory))
            return;
        m_directory = directory;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        auto const out = (m_directory / "stdout").string();
        auto const err = (m_directory / "stderr").string();
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char*> argv { const_cast<char*>(program.c_str()) };
        for (auto const& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> variables;
        for (auto const& entry : environment)
            variables.push_back(const_cast<char*>(entry.c_str()));
        variables.push_back(nullptr);
        pid_t pid = 0;
        if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), variables.data()) == 0)
            m_pid = pid;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ChildProcess()
    {
        if (running()) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (!m_directory.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_directory, ignored);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }

    // True while the child has not ended; reaps it when it has.
    bool running()
    {
        if (m_pid <= 0 || m_status)
            return false;
        int status = 0;
        pid_t const got = ::waitpid(m_pid, &status, WNOHANG);
        if (got == m_pid)
            m_status = status;
        return got == 0;
    }

    // The raw wait status once the child has ended within `timeout`.
    std::optional<int> wait(std::chrono::milliseconds timeout)
    {
        auto const deadline = std::chrono::steady_clock::now() + timeout;
        while (running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return m_status;
    }

    // Ends the child with `signal` and reaps it.
    void stop(int signal = SIGTERM)
    {
        if (!running())
            return;
        ::kill(m_pid, signal);
        if (!wait(std::chrono::seconds(10))) {
            ::kill(m_pid, SIGKILL);
            wait(std::chrono::seconds(10));
        }
    }

    std::string standard_output() const { return read_file(m_directory / "stdout"); }
    std::string standard_error() const { return read_file(m_directory / "stderr"); }

private:
    pid_t m_pid { -1 };
    std::optional<int> m_status;
    std::filesystem::path m_directory;
};

// "exit status 0", "killed by signal 9": for failure messages.
inline std::string describe(std::optional<int> status)
{
    if (!status)
        return "still running";
    if (WIFEXITED(*status))
        return "exit status " + std::to_string(WEXITSTATUS(*status));
    if (WIFSIGNALED(*status))
        return "killed by signal " + std::to_string(WTERMSIG(*status));
    return "wait status " + std::to_string(*status);
}

}
