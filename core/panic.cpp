/*
 * Flushes standard output, writes the text and a newline to standard error, then ends the process
 * at once with status 101.
 */
#include "core/panic.hpp"

#include <cstdio>
#include <cstdlib>

namespace corvane {

void panic(std::string_view text)
{
    std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::_Exit(101);
}

}
