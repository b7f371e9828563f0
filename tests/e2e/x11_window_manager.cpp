// Starting and ending the tests' window manager.
#include "tests/e2e/x11_window_manager.hpp"

#include "tests/e2e/x11_driver.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Passed to posix_spawn so the window manager inherits this process's environment, DISPLAY
// included, and starts on the same display the driver just checked.
extern char** environ;

namespace corvane::test {

// Walks PATH one colon-separated entry at a time and answers the first entry holding an executable
// named `program`; an unset PATH falls back to a fixed list, and empty entries are skipped rather
// than read as the current directory.
std::optional<std::string> X11WindowManager::find_program()
{
    char const* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!rest.empty()) {
        auto const colon = rest.find(':');
        auto const folder = rest.substr(0, colon);
        // With no colon left, this entry was the last one, so the loop ends after it.
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (folder.empty())
            continue;
        auto const candidate = std::filesystem::path(folder) / program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return std::nullopt;
}

// Leaves either m_failure set or a window manager running; when one already ran, m_pid stays -1 so
// the destructor signals nothing.
X11WindowManager::X11WindowManager(std::chrono::milliseconds deadline)
{
    auto driver = X11Driver::open();
    if (!driver) {
        m_failure = "no X display (run under xvfb-run)";
        return;
    }
    if (driver->window_manager_running())
        return;
    auto const path = find_program();
    if (!path) {
        m_failure = not_installed();
        return;
    }

    // Its chatter about themes and session managers is of no interest to the test.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // posix_spawn takes non-const char* arguments, so the strings are copied into writable locals
    // that outlive the call.
    std::string executable = *path;
    std::string no_session = "--sm-disable";
    char* arguments[] = { executable.data(), no_session.data(), nullptr };
    int const spawned = posix_spawn(&m_pid, path->c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn reports failure through its return value, not errno, so that value is what
    // strerror is given.
    if (spawned != 0) {
        m_pid = -1;
        m_failure = std::string("could not start ") + program + ": " + std::strerror(spawned);
        return;
    }

    auto const until = std::chrono::steady_clock::now() + deadline;
    while (!driver->window_manager_running()) {
        int status = 0;
        // WNOHANG checks for an early exit without blocking, so a crashed window manager is
        // reported at once instead of after the deadline; the reaped pid is cleared so the
        // destructor never signals it.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            m_failure = std::string(program) + " exited at start-up";
            return;
        }
        // On timeout m_pid is kept, so the destructor still terminates the started process.
        if (std::chrono::steady_clock::now() >= until) {
            m_failure = std::string(program) + " did not manage the screen in time";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

X11WindowManager::~X11WindowManager()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    // Retries when a signal interrupts waitpid, so the child is reaped before the destructor
    // returns.
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
}

}
