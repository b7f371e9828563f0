// Webview: the application's handle to one web view: its label, the label of the window that
// holds it, its dispatcher and the app. Copyable; any thread may use it. Every page call of
// the web view enters the framework through on_message().
#pragma once

#include "base/resource_table.hpp"
#include "core/app_handle.hpp"
#include "ipc/invoke.hpp"
#include "runtime/webview_dispatcher.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace corvane {

class Webview {
public:
    Webview(std::string label, std::string window_label, runtime::WebviewDispatcher dispatcher, AppHandle app);

    const std::string& label() const { return m_label; }
    // The label of the window that currently holds the web view.
    std::string window_label() const;
    void set_window_label(std::string label) const;
    const runtime::WebviewDispatcher& dispatcher() const { return m_dispatcher; }
    const AppHandle& app() const { return m_app; }
    // The native objects this web view's page created (shared by every copy of the handle).
    ResourceTable& resources() const { return *m_resources; }

    // Main thread: one page call. Answers it exactly once through the responder, or never when
    // the invoke key is wrong.
    void on_message(ipc::InvokeRequest request, ipc::Responder responder) const;

    Result<void> eval(std::string script) const { return m_dispatcher.evaluate_script(std::move(script)); }

    // Which document the web view shows: the number of documents its main frame has committed.
    // A page call carries the number of its arrival, so work finished after the page that asked
    // for it has gone can tell.
    std::uint64_t page() const { return m_page->load(std::memory_order_acquire); }
    // Main thread, when the main frame commits a new document: counts it, then drops what the page
    // before it left with the framework (its page listeners and parked channel messages).
    void begin_page() const;

private:
    struct WindowLabel {
        std::mutex mutex;
        std::string label;
    };

    std::string m_label;
    std::shared_ptr<WindowLabel> m_window_label;
    runtime::WebviewDispatcher m_dispatcher;
    AppHandle m_app;
    std::shared_ptr<ResourceTable> m_resources;
    std::shared_ptr<std::atomic<std::uint64_t>> m_page;
};

}
