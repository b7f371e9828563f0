// Window: the application's handle to one window: its label, its dispatcher and the app.
// Copyable; any thread may use it (operations go through the dispatcher).
#pragma once

#include "core/app_handle.hpp"
#include "runtime/window_dispatcher.hpp"

#include <string>

namespace corvane {

class Window {
public:
    Window(std::string label, runtime::WindowDispatcher dispatcher, AppHandle app)
        : m_label(std::move(label))
        , m_dispatcher(std::move(dispatcher))
        , m_app(std::move(app))
    {
    }

    const std::string& label() const { return m_label; }
    const runtime::WindowDispatcher& dispatcher() const { return m_dispatcher; }
    const AppHandle& app() const { return m_app; }

private:
    std::string m_label;
    runtime::WindowDispatcher m_dispatcher;
    AppHandle m_app;
};

}
