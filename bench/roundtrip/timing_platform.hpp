// TimingPlatform: the GTK backend with a clock on the page-to-native traffic. It forwards every
// member unchanged but wraps the `ipc` scheme handler and the posted-message handler of each web
// view, so the arrival of every page call is written to the timeline before the bridge sees it:
// the same point at which the bare roads are timed; the moment each scheme answer comes back
// is written too. Main thread only, like the backend.
#pragma once

#include "bench/roundtrip/timeline.hpp"
#include "runtime/platform.hpp"

#include <string>

namespace qdx::bench {

namespace runtime = corvane::runtime;
using corvane::Result;

class TimingPlatform final : public runtime::Platform {
public:
    TimingPlatform(runtime::Platform& inner, Timeline& timeline)
        : m_inner(inner)
        , m_timeline(timeline)
    {
    }

    std::size_t preflights() const { return m_preflights; }

    Result<void> create_webview(runtime::WindowId window, runtime::WebviewId id, runtime::WebviewAttributes attributes) override
    {
        if (auto found = attributes.uri_scheme_handlers.find("ipc"); found != attributes.uri_scheme_handlers.end()) {
            found->second = [this, handler = std::move(found->second)](
                                runtime::SchemeRequest request, runtime::SchemeResponder responder) {
                // "scheme POST /plugin%3Aapp%7Cname": the command as the page encoded it.
                if (request.method == "OPTIONS") {
                    ++m_preflights;
                    handler(std::move(request), std::move(responder));
                    return;
                }
                m_timeline.arrived("scheme " + request.method + " " + request.uri.substr(0, 64));
                // The moment the bridge hands its answer back to the backend: what the native
                // side adds to a round trip.
                runtime::SchemeResponder timed([this, responder](std::optional<runtime::SchemeResponse> response) {
                    m_timeline.arrived("answered");
                    if (response)
                        responder.respond(std::move(*response));
                });
                handler(std::move(request), std::move(timed));
            };
        }
        if (attributes.ipc_handler) {
            attributes.ipc_handler = [this, handler = std::move(attributes.ipc_handler)](std::string text, std::string page_url) {
                // The page writes "cmd" first: the excerpt names the command.
                m_timeline.arrived("message " + text.substr(0, 64));
                handler(std::move(text), std::move(page_url));
            };
        }
        return m_inner.create_webview(window, id, std::move(attributes));
    }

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
    void set_icon(runtime::WindowId id, std::optional<runtime::Icon> icon) override { m_inner.set_icon(id, std::move(icon)); }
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
    void evaluate_script(runtime::WebviewId id, std::string script) override { m_inner.evaluate_script(id, std::move(script)); }
    Result<std::string> url(runtime::WebviewId id) const override { return m_inner.url(id); }
    void load_url(runtime::WebviewId id, const std::string& url) override { m_inner.load_url(id, url); }
    void reload(runtime::WebviewId id) override { m_inner.reload(id); }
    Result<runtime::LogicalRect> webview_bounds(runtime::WebviewId id) const override { return m_inner.webview_bounds(id); }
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

private:
    runtime::Platform& m_inner;
    Timeline& m_timeline;
    std::size_t m_preflights { 0 };
};

}
