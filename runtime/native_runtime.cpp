// The runtime loop: the backend's loop with our event handler.
#include "runtime/native_runtime.hpp"

#include "runtime/runtime_context.hpp"

namespace corvane::runtime {

// The context records the calling thread's id as the main thread, so the runtime must be built on
// the thread that will later run the loop.
NativeRuntime::NativeRuntime(Platform& platform)
    : m_platform(platform)
    , m_context(std::make_shared<RuntimeContext>(platform))
{
}

Result<DetachedWindow> NativeRuntime::create_window(PendingWindow pending)
{
    m_context->assert_main_thread();
    return handle().create_window(std::move(pending));
}

Platform::EventHandler NativeRuntime::event_handler(RunCallback callback)
{
    m_context->assert_main_thread();
    m_context->set_callback(std::move(callback));
    // The handler holds the context by shared pointer, not the runtime, so it stays usable for as
    // long as the platform keeps the handler.
    return [context = m_context](const PlatformEvent& event) { context->handle_event(event); };
}

int NativeRuntime::run(RunCallback callback) { return m_platform.run(event_handler(std::move(callback))); }

}
