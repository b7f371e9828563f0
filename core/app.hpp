// App: the built application: the runtime (until the loop takes it), the handle, the setup
// hook (until it runs). Its run callback turns runtime events into the application's life:
// windows created at the first event, plugin hooks, bookkeeping of destroyed windows and the
// clean-up at exit. Main thread only.
#pragma once

#include "base/result.hpp"
#include "core/app_handle.hpp"
#include "runtime/native_runtime.hpp"
#include "runtime/run_event.hpp"

#include <functional>
#include <memory>

namespace corvane {

class App {
public:
    App(std::unique_ptr<runtime::NativeRuntime> runtime, AppHandle handle, std::function<Result<void>(App&)> setup,
        std::function<void(const AppHandle&, const runtime::RunEvent&)> on_run_event);

    App(App&&) noexcept = default;
    App& operator=(App&&) = delete;
    ~App();

    const AppHandle& handle() const { return m_handle; }

    // Hands the main thread to the loop until an exit nobody prevents; answers the exit status.
    int run();

    // The run callback, for a loop driven by a test (the headless backend).
    runtime::Platform::EventHandler event_handler();

    // Handles one runtime event (what the loop calls for each).
    void on_runtime_event(const runtime::RunEvent& event);

private:
    void setup_on_ready();

    std::unique_ptr<runtime::NativeRuntime> m_runtime;
    AppHandle m_handle;
    std::function<Result<void>(App&)> m_setup;
    std::function<void(const AppHandle&, const runtime::RunEvent&)> m_on_run_event;
    bool m_setup_ran { false };
};

}
