// WebviewDispatcher: a cheap, copyable handle to one platform web view, usable from any thread,
// in the same way as WindowDispatcher. It carries the id of the window currently holding the
// web view, behind a mutex held while sending, so a message never interleaves with a move of
// the web view to another window.
#pragma once

#include "base/geometry.hpp"
#include "base/result.hpp"
#include "runtime/ids.hpp"
#include "runtime/window_attributes.hpp"
#include "runtime/window_store.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace corvane::runtime {

class RuntimeContext;

class WebviewDispatcher {
public:
    WebviewDispatcher(std::shared_ptr<RuntimeContext> context, WindowId window, WebviewId id);

    WebviewId id() const { return m_id; }
    WindowId window_id() const;

    Result<void> evaluate_script(std::string script) const;
    Result<std::string> url() const;
    Result<void> load_url(std::string url) const;
    Result<void> reload() const;
    // Logical bounds within the window's content area.
    Result<LogicalRect> bounds() const;
    // The bounds' position and size in physical units.
    Result<PhysicalPosition> position() const;
    Result<PhysicalSize> size() const;
    Result<void> set_bounds(LogicalRect bounds) const;
    // On: keep the current bounds as fractions of the window, and follow its resizes.
    Result<void> set_auto_resize(bool on) const;
    Result<void> set_visible(bool visible) const;
    Result<void> set_focus() const;
    Result<void> set_zoom(double factor) const;
    Result<void> set_background_color(std::optional<Color> color) const;
    Result<void> close() const;
    Result<std::uint32_t> on_webview_event(WebviewEventListener listener) const;

private:
    // Every plain query and command is one member of the WebviewHost facet, forwarded to the
    // main thread by these two (call_facet): a query waits for the answer, a command does not.
    template <auto Member, typename... Args>
    auto query(Args... args) const;
    template <auto Member, typename... Args>
    Result<void> command(Args... args) const;
    // The operations that do more than call the platform.
    template <typename T, typename Read>
    Result<T> query_with(Read read) const;
    template <typename Apply>
    Result<void> command_with(Apply apply) const;

    struct CurrentWindow {
        std::mutex mutex;
        WindowId id;
    };

    std::shared_ptr<RuntimeContext> m_context;
    std::shared_ptr<CurrentWindow> m_window;
    WebviewId m_id;
};

}
