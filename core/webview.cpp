#include "core/webview.hpp"

namespace corvane {

Webview::Webview(std::string label, std::string window_label, runtime::WebviewDispatcher dispatcher, AppHandle app)
    : m_label(std::move(label))
    , m_window_label(std::make_shared<WindowLabel>())
    , m_dispatcher(std::move(dispatcher))
    , m_app(std::move(app))
    , m_resources(std::make_shared<ResourceTable>())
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

}
