// WebviewHost: the platform's web views once they exist: scripts, navigation, bounds, focus,
// zoom and looks. Reached through Platform::webviews(); main thread only.
#pragma once

#include "base/geometry.hpp"
#include "base/result.hpp"
#include "runtime/ids.hpp"

#include <optional>
#include <string>

namespace corvane::runtime {

class WebviewHost {
public:
    virtual ~WebviewHost() = default;

    // Fire and forget: the page's answer, if any, is not awaited.
    virtual void evaluate_script(WebviewId, std::string script) = 0;
    virtual Result<std::string> url(WebviewId) const = 0;
    virtual void load_url(WebviewId, const std::string& url) = 0;
    virtual void reload(WebviewId) = 0;
    // Bounds relative to the window's content area, in logical units.
    virtual Result<LogicalRect> webview_bounds(WebviewId) const = 0;
    virtual Result<void> set_webview_bounds(WebviewId, LogicalRect) = 0;
    virtual void set_webview_visible(WebviewId, bool visible) = 0;
    virtual void focus_webview(WebviewId) = 0;
    virtual void set_webview_zoom(WebviewId, double factor) = 0;
    virtual void set_webview_background_color(WebviewId, std::optional<Color>) = 0;
};

}
