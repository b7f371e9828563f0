// The start-up sequence of QDX Desktop: the builder with its invoke key, the application's own
// plugins, the setup hook, the compiled-in context (built on its own thread with a large
// stack), and the build. main() runs it on the GTK backend; tests run it on the headless one.
#pragma once

#include "base/result.hpp"
#include "core/app.hpp"
#include "core/builder.hpp"
#include "core/context.hpp"
#include "runtime/platform.hpp"

#include <string>
#include <string_view>

namespace qdx {

// The builder with the application's own plugins and setup hook.
corvane::Builder make_builder();

// The line written for every deep link the application receives.
std::string deep_link_line(std::string_view payload);

// Builds the application on the calling thread, which becomes the main thread. Panics, as the
// program must, when the entropy source, the scripts or the context fail.
corvane::Result<corvane::App> build_app(corvane::runtime::Platform& platform);

// The context, made on a thread with an 8 MiB stack; the caller waits for it.
corvane::Context make_context_on_thread();

}
