// The one logging facade. The shipped program installs no sink, so diagnostics are discarded;
// tests install a capturing sink, and a developer may install one that writes to stderr.
// Any thread may log; the sink is called under the facade's lock.
#pragma once

#include <functional>
#include <string_view>

namespace corvane::log {

enum class Level { Error, Warn, Info, Debug, Trace };

using Sink = std::function<void(Level, std::string_view)>;

// Replaces the sink; an empty function removes it. Returns the previous one.
Sink set_sink(Sink sink);

void write(Level level, std::string_view message);

inline void error(std::string_view message) { write(Level::Error, message); }
inline void warn(std::string_view message) { write(Level::Warn, message); }
inline void info(std::string_view message) { write(Level::Info, message); }
inline void debug(std::string_view message) { write(Level::Debug, message); }

}
