// RecordingPlatform: a real backend (GTK here) with a window on the page-to-native traffic. It
// forwards every member unchanged, but wraps the `ipc` scheme handler and the posted-message
// handler of each web view it creates, so a test can tell which road a page call really took.
// Main thread only, like the backend it wraps; the records are read after the loop has ended.
#pragma once

#include "runtime/platform.hpp"

#include <string>
#include <vector>

namespace corvane::test {

struct PageTraffic {
    // "<method> <uri>" of every request the `ipc` scheme handler received.
    std::vector<std::string> scheme_requests;
    // Every text a page posted with window.ipc.postMessage.
    std::vector<std::string> posted_messages;
};

class RecordingPlatform final : public runtime::Platform {
public:
    explicit RecordingPlatform(runtime::Platform& inner)
        : m_inner(inner)
    {
    }

    const PageTraffic& traffic() const { return m_traffic; }

    Result<void> create_webview(
        runtime::WindowId window, runtime::WebviewId id, runtime::WebviewAttributes attributes) override;

    int run(EventHandler on_event) override { return m_inner.run(std::move(on_event)); }
    void post(std::function<void()> task) override { m_inner.post(std::move(task)); }
    void exit(int code) override { m_inner.exit(code); }

    Result<void> create_window(runtime::WindowId id, const runtime::WindowAttributes& attributes) override
    {
        return m_inner.create_window(id, attributes);
    }
    void close_window(runtime::WindowId id) override { m_inner.close_window(id); }
    Result<double> scale_factor(runtime::WindowId id) const override { return m_inner.scale_factor(id); }
    Result<runtime::LogicalSize> content_size(runtime::WindowId id) const override { return m_inner.content_size(id); }
    Result<runtime::PhysicalSize> outer_size(runtime::WindowId id) const override { return m_inner.outer_size(id); }
    Result<runtime::PhysicalPosition> inner_position(runtime::WindowId id) const override
    {
        return m_inner.inner_position(id);
    }
    Result<runtime::PhysicalPosition> outer_position(runtime::WindowId id) const override
    {
        return m_inner.outer_position(id);
    }
    Result<std::string> title(runtime::WindowId id) const override { return m_inner.title(id); }
    Result<bool> flag(runtime::WindowId id, runtime::WindowFlag flag) const override { return m_inner.flag(id, flag); }
    Result<runtime::Theme> theme(runtime::WindowId id) const override { return m_inner.theme(id); }
    void set_title(runtime::WindowId id, const std::string& title) override { m_inner.set_title(id, title); }
    void set_flag(runtime::WindowId id, runtime::WindowFlag flag, bool on) override { m_inner.set_flag(id, flag, on); }
    void set_inner_size(runtime::WindowId id, runtime::LogicalSize size) override { m_inner.set_inner_size(id, size); }
    void set_outer_position(runtime::WindowId id, runtime::LogicalPosition position) override
    {
        m_inner.set_outer_position(id, position);
    }
    void set_size_constraints(
        runtime::WindowId id, std::optional<runtime::LogicalSize> min, std::optional<runtime::LogicalSize> max) override
    {
        m_inner.set_size_constraints(id, min, max);
    }
    void set_theme(runtime::WindowId id, std::optional<runtime::Theme> theme) override { m_inner.set_theme(id, theme); }
    void set_background_color(runtime::WindowId id, std::optional<runtime::Color> color) override
    {
        m_inner.set_background_color(id, color);
    }
    void set_icon(runtime::WindowId id, std::optional<runtime::Icon> icon) override
    {
        m_inner.set_icon(id, std::move(icon));
    }
    std::optional<runtime::Monitor> current_monitor(runtime::WindowId id) const override
    {
        return m_inner.current_monitor(id);
    }
    std::optional<runtime::Monitor> primary_monitor() const override { return m_inner.primary_monitor(); }
    std::vector<runtime::Monitor> available_monitors() const override { return m_inner.available_monitors(); }
    std::optional<runtime::Monitor> monitor_from_point(runtime::PhysicalPoint point) const override
    {
        return m_inner.monitor_from_point(point);
    }
    Result<runtime::PhysicalPoint> cursor_position() const override { return m_inner.cursor_position(); }
    void set_app_theme(std::optional<runtime::Theme> theme) override { m_inner.set_app_theme(theme); }

    void close_webview(runtime::WebviewId id) override { m_inner.close_webview(id); }
    void evaluate_script(runtime::WebviewId id, std::string script) override
    {
        m_inner.evaluate_script(id, std::move(script));
    }
    Result<std::string> url(runtime::WebviewId id) const override { return m_inner.url(id); }
    void load_url(runtime::WebviewId id, const std::string& url) override { m_inner.load_url(id, url); }
    void reload(runtime::WebviewId id) override { m_inner.reload(id); }
    Result<runtime::LogicalRect> webview_bounds(runtime::WebviewId id) const override
    {
        return m_inner.webview_bounds(id);
    }
    Result<void> set_webview_bounds(runtime::WebviewId id, runtime::LogicalRect bounds) override
    {
        return m_inner.set_webview_bounds(id, bounds);
    }
    void set_webview_visible(runtime::WebviewId id, bool visible) override { m_inner.set_webview_visible(id, visible); }
    void focus_webview(runtime::WebviewId id) override { m_inner.focus_webview(id); }
    void set_webview_zoom(runtime::WebviewId id, double factor) override { m_inner.set_webview_zoom(id, factor); }
    void set_webview_background_color(runtime::WebviewId id, std::optional<runtime::Color> color) override
    {
        m_inner.set_webview_background_color(id, color);
    }
    void set_menu_handler(runtime::MenuHandler handler) override { m_inner.set_menu_handler(std::move(handler)); }
    void set_window_menu(runtime::WindowId id, std::optional<runtime::MenuSpec> menu) override
    {
        m_inner.set_window_menu(id, std::move(menu));
    }
    void popup_menu(runtime::WindowId id, runtime::MenuSpec menu, std::optional<runtime::LogicalPosition> at) override
    {
        m_inner.popup_menu(id, std::move(menu), at);
    }
    void editing_command(runtime::WindowId id, runtime::EditingCommand command) override
    {
        m_inner.editing_command(id, command);
    }
    void show_about_dialog(std::optional<runtime::WindowId> id, runtime::AboutDialog about) override
    {
        m_inner.show_about_dialog(id, std::move(about));
    }

private:
    runtime::Platform& m_inner;
    PageTraffic m_traffic;
};

inline Result<void> RecordingPlatform::create_webview(
    runtime::WindowId window, runtime::WebviewId id, runtime::WebviewAttributes attributes)
{
    if (auto found = attributes.uri_scheme_handlers.find("ipc"); found != attributes.uri_scheme_handlers.end()) {
        found->second = [this, handler = std::move(found->second)](
                            runtime::SchemeRequest request, runtime::SchemeResponder responder) {
            m_traffic.scheme_requests.push_back(request.method + " " + request.uri);
            handler(std::move(request), std::move(responder));
        };
    }
    if (attributes.ipc_handler) {
        attributes.ipc_handler
            = [this, handler = std::move(attributes.ipc_handler)](std::string text, std::string page_url) {
                  m_traffic.posted_messages.push_back(text);
                  handler(std::move(text), std::move(page_url));
              };
    }
    return m_inner.create_webview(window, id, std::move(attributes));
}

}
