// Records the application keeps as managed state from the start: the process's command-line
// arguments (read once at start-up, for a restart) and the scopes of the grants (empty here).
#pragma once

#include <string>
#include <vector>

namespace corvane {

struct Env {
    std::vector<std::string> args;

    // The arguments of the running process, without the program name.
    static Env current();
};

struct Scopes { };

}
