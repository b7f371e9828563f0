// Logging facade: one optional sink behind a mutex.
#include "base/log.hpp"

#include <mutex>

namespace corvane::log {

namespace {
    std::mutex sink_mutex;
    Sink current_sink;
}

Sink set_sink(Sink sink)
{
    std::lock_guard const lock(sink_mutex);
    // Swapping under the lock leaves the previous sink in the parameter, so the caller gets it
    // back as the return value.
    std::swap(current_sink, sink);
    return sink;
}

void write(Level level, std::string_view message)
{
    std::lock_guard const lock(sink_mutex);
    if (current_sink)
        current_sink(level, message);
}

}
