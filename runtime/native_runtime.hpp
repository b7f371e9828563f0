// NativeRuntime: owns the main thread's event loop. Every native window and web view lives on
// the main thread, the thread that creates the runtime; other threads reach them through the
// handle and the dispatchers, whose operations become messages. The loop's events become window
// events for per-window listeners and run events for the application's callback.
#pragma once

#include "base/result.hpp"
#include "runtime/native_runtime_handle.hpp"
#include "runtime/platform.hpp"
#include "runtime/run_event.hpp"

#include <memory>

namespace corvane::runtime {

class RuntimeContext;

class NativeRuntime {
public:
    // The calling thread becomes the main thread. The platform must outlive the runtime.
    explicit NativeRuntime(Platform& platform);

    NativeRuntimeHandle handle() const { return NativeRuntimeHandle(m_context); }

    // Creates a window before the loop runs (or from the main thread while it runs).
    Result<DetachedWindow> create_window(PendingWindow pending);

    // Hands the main thread to the loop until an exit cycle nobody prevents; returns its status.
    int run(RunCallback callback);

    // The loop's event handler, for a loop driven by someone else (a test pumping the headless
    // backend). run() is this handed to Platform::run().
    Platform::EventHandler event_handler(RunCallback callback);

private:
    Platform& m_platform;
    std::shared_ptr<RuntimeContext> m_context;
};

}
