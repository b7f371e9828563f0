/*
 * Writes a fatal message, then the calling thread's epilogue line if one is set, to standard
 * error, and ends the process at once with status 101 through std::_Exit.
 */
#include "base/panic.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace corvane {

namespace {
    thread_local std::string epilogue;
}

void set_panic_epilogue(std::string_view line) { epilogue = line; }

void panic(std::string_view text)
{
    std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    if (!epilogue.empty()) {
        std::fwrite(epilogue.data(), 1, epilogue.size(), stderr);
        std::fputc('\n', stderr);
    }
    std::fflush(stderr);
    std::_Exit(101);
}

}
