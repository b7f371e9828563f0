// Window: the application's handle to one window: its label, its dispatcher and the app.
// Copyable; any thread may use it (operations go through the dispatcher).
#pragma once

#include "base/resource_table.hpp"
#include "core/app_handle.hpp"
#include "runtime/window_dispatcher.hpp"

#include <memory>
#include <string>

namespace corvane {

class Window {
public:
    Window(std::string label, runtime::WindowDispatcher dispatcher, AppHandle app)
        : m_label(std::move(label))
        , m_dispatcher(std::move(dispatcher))
        , m_app(std::move(app))
        , m_resources(std::make_shared<ResourceTable>())
    {
    }

    const std::string& label() const { return m_label; }
    const runtime::WindowDispatcher& dispatcher() const { return m_dispatcher; }
    const AppHandle& app() const { return m_app; }
    // The native objects made for this window (shared by every copy of the handle).
    ResourceTable& resources() const { return *m_resources; }

private:
    std::string m_label;
    runtime::WindowDispatcher m_dispatcher;
    AppHandle m_app;
    std::shared_ptr<ResourceTable> m_resources;
};

}
