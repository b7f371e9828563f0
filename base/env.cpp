/*
 * Reads the process's arguments back from /proc/self/cmdline, splitting the text at each NUL byte
 * and dropping the first piece, the program name.
 */
#include "base/env.hpp"

#include <fstream>
#include <iterator>

namespace corvane {

Env Env::current()
{
    // /proc/self/cmdline holds the arguments separated by NUL bytes.
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string const text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    Env env;
    std::size_t start = 0;
    bool first = true;
    // Example: for prog, NUL, -a, NUL, b, NUL the pieces are prog, -a and b; the last NUL leaves
    // start equal to the size, which ends the loop.
    while (start < text.size()) {
        auto end = text.find('\0', start);
        if (end == std::string::npos)
            end = text.size();
        if (!first)
            env.args.emplace_back(text.substr(start, end - start));
        first = false;
        start = end + 1;
    }
    return env;
}

}
