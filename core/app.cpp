// The application's run callback: what each runtime event means for the application.
#include "core/app.hpp"

#include "base/env.hpp"
#include "base/panic.hpp"
#include "base/restart.hpp"
#include "core/app_manager.hpp"
#include "core/window_creation.hpp"

#include <vector>

namespace corvane {

App::App(std::unique_ptr<runtime::NativeRuntime> runtime, AppHandle handle, std::function<Result<void>(App&)> setup,
    std::function<void(const AppHandle&, const runtime::RunEvent&)> on_run_event)
    : m_runtime(std::move(runtime))
    , m_handle(std::move(handle))
    , m_setup(std::move(setup))
    , m_on_run_event(std::move(on_run_event))
{
}

App::~App()
{
    if (m_handle.shared_manager())
        m_handle.manager().release();
}

int App::run()
{
    auto runtime = std::move(m_runtime);
    return runtime->run([this](const runtime::RunEvent& event) { on_runtime_event(event); });
}

runtime::Platform::EventHandler App::event_handler()
{
    return m_runtime->event_handler([this](const runtime::RunEvent& event) { on_runtime_event(event); });
}

void App::setup_on_ready()
{
    m_setup_ran = true;
    for (auto const& config : m_handle.manager().config().app.windows) {
        if (!config.create)
            continue;
        if (auto created = create_window_with_webview(m_handle, config); !created)
            panic("Failed to setup app: " + created.error().text());
    }
    if (auto setup = std::exchange(m_setup, nullptr)) {
        if (auto result = setup(*this); !result)
            panic("Failed to setup app: " + Error::setup(result.error().text()).text());
    }
}

void App::on_runtime_event(const runtime::RunEvent& event)
{
    auto& manager = m_handle.manager();
    if (std::holds_alternative<runtime::run_event::Ready>(event) && !m_setup_ran)
        setup_on_ready();

    if (auto const* window_event = std::get_if<runtime::run_event::WindowEvent>(&event)) {
        if (std::holds_alternative<runtime::Destroyed>(window_event->event)) {
            // Forget the window and its web views before anyone hears of the destruction, so a
            // later lookup of the label finds nothing.
            manager.windows().with([&](auto& windows) { windows.erase(window_event->label); });
            std::vector<Webview> gone;
            manager.webviews().with([&](auto& webviews) {
                std::erase_if(webviews, [&](const auto& entry) {
                    if (entry.second.window_label() != window_event->label)
                        return false;
                    gone.push_back(entry.second);
                    return true;
                });
            });
            // Their pages are gone too: a later web view of the same label starts with nothing
            // of theirs (listeners, parked channel messages).
            for (auto const& webview : gone)
                webview.begin_page();
        }
    }

    manager.plugins().with([&](PluginStore& store) {
        for (auto const& plugin : store.plugins())
            plugin->on_run_event(m_handle, event);
    });

    if (m_on_run_event)
        m_on_run_event(m_handle, event);

    if (std::holds_alternative<runtime::run_event::Exit>(event)) {
        // The native objects pages made go with the loop: the application's, then every
        // window's, then every web view's (the menu family let its menus go when it heard of the
        // exit).
        manager.resources().clear();
        manager.windows().with([](auto& windows) {
            for (auto const& [label, window] : windows)
                window.resources().clear();
        });
        manager.webviews().with([](auto& webviews) {
            for (auto const& [label, webview] : webviews)
                webview.resources().clear();
        });
    }

    if (std::holds_alternative<runtime::run_event::Exit>(event) && manager.restart_requested()) {
        auto const env = manager.state().get<Env>();
        restart_process(env ? env->args : std::vector<std::string> {});
    }
}

}
