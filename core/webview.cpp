#include "core/webview.hpp"

#include "core/app_manager.hpp"
#include "core/channel.hpp"

namespace corvane {

Webview::Webview(std::string label, std::string window_label, runtime::WebviewDispatcher dispatcher, AppHandle app)
    : m_label(std::move(label))
    , m_window_label(std::make_shared<WindowLabel>())
    , m_dispatcher(std::move(dispatcher))
    , m_app(std::move(app))
    , m_resources(std::make_shared<ResourceTable>())
    , m_page(std::make_shared<std::atomic<std::uint64_t>>(0))
{
    m_window_label->label = std::move(window_label);
}

std::string Webview::window_label() const
{
    std::lock_guard const lock(m_window_label->mutex);
    return m_window_label->label;
}

void Webview::set_window_label(std::string label) const
{
    std::lock_guard const lock(m_window_label->mutex);
    m_window_label->label = std::move(label);
}

void Webview::begin_page() const
{
    // Counted first: a listener registration that checks the count under the registry's lock
    // either lands before the drop below or sees the new count and stays out.
    m_page->fetch_add(1, std::memory_order_acq_rel);
    auto& manager = m_app.manager();
    manager.listeners().drop_webview(m_label);
    ipc::ChannelDataIpcQueue::of(manager.state())->drop_webview(m_label);
}

}
