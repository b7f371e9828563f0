// AppHandle: the application as every part of the framework reaches it: the runtime handle and
// the shared AppManager. Cheap to copy; any thread may use it.
#pragma once

#include "runtime/native_runtime_handle.hpp"

#include <memory>

namespace corvane {

class AppManager;

class AppHandle {
public:
    AppHandle(runtime::NativeRuntimeHandle runtime, std::shared_ptr<AppManager> manager)
        : m_runtime(std::move(runtime))
        , m_manager(std::move(manager))
    {
    }

    const runtime::NativeRuntimeHandle& runtime() const { return m_runtime; }
    AppManager& manager() const { return *m_manager; }
    const std::shared_ptr<AppManager>& shared_manager() const { return m_manager; }
    bool is_main_thread() const { return m_runtime.is_main_thread(); }

private:
    runtime::NativeRuntimeHandle m_runtime;
    std::shared_ptr<AppManager> m_manager;
};

}
