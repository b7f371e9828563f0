// qdx-desktop: hands a launch to the running QDX Desktop, or starts the window program.
//
// Most launches while the application runs are a desktop opening a qdx:// link, which the user
// waits on. Handing the link over needs only the session bus, but loading GTK and WebKit takes a
// program several times as long as the whole hand-over; so this program links neither. When a
// copy runs, it passes its links (or an activation) on and ends. Otherwise it becomes the window
// program, `<its own name>-ui` beside it or in libexec/qdx-desktop of its prefix, with the same
// arguments and environment; that program claims the name itself, so two launches racing here
// still make one running copy.
#include "app/launch.hpp"
#include "context/generated_context.hpp"
#include "runtime/gtk/gtk_application.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

// The window program of the launcher at `launcher`: `<name>-ui` in the same folder (the build
// tree), else in libexec/qdx-desktop of the install prefix.
std::filesystem::path window_program(const std::filesystem::path& launcher)
{
    auto const name = launcher.filename().string() + "-ui";
    std::error_code error;
    auto const beside = launcher.parent_path() / name;
    if (std::filesystem::exists(beside, error))
        return beside;
    return launcher.parent_path() / QDX_LIBEXEC_FROM_BINDIR / name;
}

}

int main(int argc, char** argv)
{
    if (auto const config = qdx::make_config()) {
        auto const& id = config->identifier;
        if (corvane::runtime::gtk::AppInstance::is_running(id)) {
            auto const links = qdx::launch_links(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
            // Null once the request is on its way to the running copy. Should that copy have
            // just ended, this launch holds the name now: it gives it up again here, for the
            // window program to claim.
            if (!corvane::runtime::gtk::AppInstance::claim(id, links))
                return EXIT_SUCCESS;
        }
    }

    std::error_code error;
    auto const self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        std::fprintf(stderr, "qdx-desktop: cannot find the program's own file: %s\n", error.message().c_str());
        return EXIT_FAILURE;
    }
    auto const program = window_program(self).string();
    std::vector<char*> arguments(argv, argv + argc);
    arguments.push_back(nullptr);
    arguments[0] = const_cast<char*>(program.c_str());
    ::execv(program.c_str(), arguments.data());
    std::fprintf(stderr, "qdx-desktop: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
    return EXIT_FAILURE;
}
