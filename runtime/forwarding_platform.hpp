// ForwardingPlatform: a platform that hands every member to another one unchanged, and its
// facets as they are. A wrapper that watches or times part of the traffic derives from it and
// overrides just that part (typically create_webview(), to wrap a web view's handlers).
#pragma once

#include "runtime/platform.hpp"

#include <utility>

namespace corvane::runtime {

class ForwardingPlatform : public Platform {
public:
    explicit ForwardingPlatform(Platform& inner)
        : m_inner(inner)
    {
    }

    int run(EventHandler on_event) override { return m_inner.run(std::move(on_event)); }
    void post(std::function<void()> task) override { m_inner.post(std::move(task)); }
    void exit(int code) override { m_inner.exit(code); }
    void set_instance(std::unique_ptr<SingleInstance> instance) override { m_inner.set_instance(std::move(instance)); }

    Result<void> create_window(WindowId id, const WindowAttributes& attributes) override
    {
        return m_inner.create_window(id, attributes);
    }
    void close_window(WindowId id) override { m_inner.close_window(id); }
    Result<void> create_webview(WindowId window, WebviewId id, WebviewAttributes attributes) override
    {
        return m_inner.create_webview(window, id, std::move(attributes));
    }
    void close_webview(WebviewId id) override { m_inner.close_webview(id); }

    WindowSystem& windows() override { return m_inner.windows(); }
    WebviewHost& webviews() override { return m_inner.webviews(); }
    Menus& menus() override { return m_inner.menus(); }
    Notifications& notifications() override { return m_inner.notifications(); }

private:
    Platform& m_inner;
};

}
