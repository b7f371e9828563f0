// ForwardingPlatform: a platform that hands every member to another one unchanged. A wrapper
// that watches or times part of the traffic derives from it and overrides just that part
// (typically create_webview(), to wrap a web view's handlers).
#pragma once

#include "runtime/platform.hpp"

#include <string>
#include <utility>

namespace corvane::runtime {

class ForwardingPlatform : public Platform {
public:
    explicit ForwardingPlatform(Platform& inner)
        : m_inner(inner)
    {
    }

    Result<void> create_webview(WindowId window, WebviewId id, WebviewAttributes attributes) override
    {
        return m_inner.create_webview(window, id, std::move(attributes));
    }

    int run(EventHandler on_event) override { return m_inner.run(std::move(on_event)); }
    void post(std::function<void()> task) override { m_inner.post(std::move(task)); }
    void exit(int code) override { m_inner.exit(code); }

    Result<void> create_window(WindowId id, const WindowAttributes& attributes) override
    {
        return m_inner.create_window(id, attributes);
    }
    void close_window(WindowId id) override { m_inner.close_window(id); }
    Result<double> scale_factor(WindowId id) const override { return m_inner.scale_factor(id); }
    Result<LogicalSize> content_size(WindowId id) const override { return m_inner.content_size(id); }
    Result<PhysicalSize> outer_size(WindowId id) const override { return m_inner.outer_size(id); }
    Result<PhysicalPosition> inner_position(WindowId id) const override
    {
        return m_inner.inner_position(id);
    }
    Result<PhysicalPosition> outer_position(WindowId id) const override
    {
        return m_inner.outer_position(id);
    }
    Result<std::string> title(WindowId id) const override { return m_inner.title(id); }
    Result<bool> flag(WindowId id, WindowFlag flag) const override { return m_inner.flag(id, flag); }
    Result<Theme> theme(WindowId id) const override { return m_inner.theme(id); }
    void set_title(WindowId id, const std::string& title) override { m_inner.set_title(id, title); }
    void set_flag(WindowId id, WindowFlag flag, bool on) override { m_inner.set_flag(id, flag, on); }
    void present_window(WindowId id, const std::string& activation_token) override
    {
        m_inner.present_window(id, activation_token);
    }
    void set_inner_size(WindowId id, LogicalSize size) override { m_inner.set_inner_size(id, size); }
    void set_outer_position(WindowId id, LogicalPosition position) override
    {
        m_inner.set_outer_position(id, position);
    }
    void set_size_constraints(
        WindowId id, std::optional<LogicalSize> min, std::optional<LogicalSize> max) override
    {
        m_inner.set_size_constraints(id, min, max);
    }
    void set_theme(WindowId id, std::optional<Theme> theme) override { m_inner.set_theme(id, theme); }
    void set_background_color(WindowId id, std::optional<Color> color) override
    {
        m_inner.set_background_color(id, color);
    }
    void set_icon(WindowId id, std::optional<RgbaImage> icon) override
    {
        m_inner.set_icon(id, std::move(icon));
    }
    std::optional<Monitor> current_monitor(WindowId id) const override
    {
        return m_inner.current_monitor(id);
    }
    std::optional<Monitor> primary_monitor() const override { return m_inner.primary_monitor(); }
    std::vector<Monitor> available_monitors() const override { return m_inner.available_monitors(); }
    std::optional<Monitor> monitor_from_point(PhysicalPoint point) const override
    {
        return m_inner.monitor_from_point(point);
    }
    Result<PhysicalPoint> cursor_position() const override { return m_inner.cursor_position(); }
    void set_app_theme(std::optional<Theme> theme) override { m_inner.set_app_theme(theme); }

    void close_webview(WebviewId id) override { m_inner.close_webview(id); }
    void evaluate_script(WebviewId id, std::string script) override
    {
        m_inner.evaluate_script(id, std::move(script));
    }
    Result<std::string> url(WebviewId id) const override { return m_inner.url(id); }
    void load_url(WebviewId id, const std::string& url) override { m_inner.load_url(id, url); }
    void reload(WebviewId id) override { m_inner.reload(id); }
    Result<LogicalRect> webview_bounds(WebviewId id) const override
    {
        return m_inner.webview_bounds(id);
    }
    Result<void> set_webview_bounds(WebviewId id, LogicalRect bounds) override
    {
        return m_inner.set_webview_bounds(id, bounds);
    }
    void set_webview_visible(WebviewId id, bool visible) override { m_inner.set_webview_visible(id, visible); }
    void focus_webview(WebviewId id) override { m_inner.focus_webview(id); }
    void set_webview_zoom(WebviewId id, double factor) override { m_inner.set_webview_zoom(id, factor); }
    void set_webview_background_color(WebviewId id, std::optional<Color> color) override
    {
        m_inner.set_webview_background_color(id, color);
    }

    void set_menu_handler(MenuHandler handler) override { m_inner.set_menu_handler(std::move(handler)); }
    void set_window_menu(WindowId id, std::optional<MenuSnapshot> menu) override
    {
        m_inner.set_window_menu(id, std::move(menu));
    }
    void popup_menu(WindowId id, MenuSnapshot menu, std::optional<LogicalPosition> at) override
    {
        m_inner.popup_menu(id, std::move(menu), at);
    }
    void editing_command(WindowId id, EditingCommand command) override { m_inner.editing_command(id, command); }
    void show_about_dialog(std::optional<WindowId> id, AboutDialog about) override
    {
        m_inner.show_about_dialog(id, std::move(about));
    }

private:
    Platform& m_inner;
};

}
