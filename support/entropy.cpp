// Random bytes through getrandom(2).
#include "support/entropy.hpp"

#include <cerrno>
#include <sys/random.h>
#include <system_error>

namespace corvane::support {

Expected<void> fill_random(std::span<std::byte> out)
{
    std::size_t filled = 0;
    while (filled < out.size()) {
        // Large requests may be answered in part, and a signal may interrupt the call: both
        // just mean asking again for the rest.
        const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
        if (got < 0) {
            const int error = errno;
            if (error == EINTR)
                continue;
            return failure(std::error_code(error, std::generic_category()).message());
        }
        filled += static_cast<std::size_t>(got);
    }
    return {};
}

}
