// What the main thread keeps per window and per web view: labels, ids, listeners and the
// auto-resize bounds. Only the main thread touches the records; listener maps are shared with
// dispatchers (through messages) and locked while their listeners run.
#pragma once

#include "runtime/ids.hpp"
#include "runtime/window_event.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvane::runtime {

using WindowEventListener = std::function<void(const WindowEvent&)>;
using WebviewEventListener = std::function<void(const WebviewEvent&)>;

// A listener must not register listeners on the same map synchronously: the map stays locked
// while its listeners run (registrations are posted through the loop, so they never are).
template <typename Event>
struct ListenerMap {
    std::mutex mutex;
    std::map<std::uint32_t, std::function<void(const Event&)>> listeners {};

    void emit(const Event& event)
    {
        std::lock_guard const lock(mutex);
        for (auto& [id, listener] : listeners)
            listener(event);
    }
};

// A web view's place as fractions of its window's logical inner size (not a LogicalRect: no
// pixels), kept when auto-resize is on so the web view follows the window.
struct RelativeBounds {
    float x {};
    float y {};
    float width {};
    float height {};
};

struct WebviewWrapper {
    std::string label {};
    WebviewId id {};
    std::shared_ptr<ListenerMap<WebviewEvent>> listeners { std::make_shared<ListenerMap<WebviewEvent>>() };
    // Set only while auto-resize is on.
    std::optional<RelativeBounds> bounds {};
};

struct WindowWrapper {
    std::string label {};
    // False once the window has been closed; the record stays until its Destroyed event.
    bool has_native { true };
    std::vector<WebviewWrapper> webviews {};
    std::shared_ptr<ListenerMap<WindowEvent>> listeners { std::make_shared<ListenerMap<WindowEvent>>() };
    // A window hosting child web views at given bounds, rather than one web view filling it.
    bool has_children { false };
};

}
