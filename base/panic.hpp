// Unrecoverable conditions: a failed start-up, a poisoned lock, a failed entropy source.
#pragma once

#include <string_view>

namespace corvane {

// Flushes standard output, writes the text and a line feed to standard error and ends the
// process with status 101. The texts are fixed by their callers.
[[noreturn]] void panic(std::string_view text);

// While set on a thread, a panic on that thread writes this line after its own text (the
// start-up thread uses it to say which step panicked). Empty clears it.
void set_panic_epilogue(std::string_view line);

}
