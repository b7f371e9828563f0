// X11WindowManager: a real window manager (openbox, a small EWMH one from Debian) started by a
// test on its own display, because maximizing, activation and focus changes are the window
// manager's work: without one, GTK's requests for them go unanswered. The process is started
// by the constructor and ended by the destructor (by its pid); it is never shared with others.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>

namespace corvane::test {

class X11WindowManager {
public:
    static constexpr const char* program = "openbox";

    // The program's path on $PATH, or nothing when it is not installed.
    static std::optional<std::string> find_program();
    // The failure when no window manager runs and the program is not installed.
    static std::string not_installed() { return std::string(program) + " is not installed"; }

    // Starts the window manager on $DISPLAY and waits until it manages the screen. Nothing is
    // started when one already runs there.
    explicit X11WindowManager(std::chrono::milliseconds deadline = std::chrono::seconds(30));
    ~X11WindowManager();
    X11WindowManager(const X11WindowManager&) = delete;
    X11WindowManager& operator=(const X11WindowManager&) = delete;

    // Empty once a window manager runs; otherwise what went wrong.
    const std::string& failure() const { return m_failure; }

private:
    pid_t m_pid { -1 };
    std::string m_failure;
};

}
