// Platform: the one seam between the framework and the window system, cut in a small core and
// its facets. The core runs the loop and creates and ends windows and web views; what is done
// with them afterwards goes through a facet, each a header of its own: windows() (window_system.hpp:
// window geometry, states and looks, monitors, the cursor), webviews() (webview_host.hpp: scripts,
// navigation, bounds, zoom), menus() (menus.hpp: menu bars, context menus, About) and
// notifications() (notifications.hpp: the desktop's notification service). A caller names the
// facet it needs. The single instance (single_instance.hpp) is claimed before any platform
// exists, so it goes the other way: the platform is handed the claim and reports its requests.
// Every member runs on the main thread except post(). Ids cross this line, native pointers
// never do: the runtime chooses the ids, a backend keeps its native objects under them.
// Two backends implement it: runtime/gtk/ (GTK 3 + WebKitGTK) and runtime/headless/ (records
// in memory, for tests). runtime/README.md lists what a new backend has to provide.
#pragma once

#include "base/result.hpp"
#include "runtime/ids.hpp"
#include "runtime/menus.hpp"
#include "runtime/notifications.hpp"
#include "runtime/platform_event.hpp"
#include "runtime/single_instance.hpp"
#include "runtime/webview_attributes.hpp"
#include "runtime/webview_host.hpp"
#include "runtime/window_attributes.hpp"
#include "runtime/window_system.hpp"

#include <functional>
#include <memory>

namespace corvane::runtime {

class Platform {
public:
    using EventHandler = std::function<void(const PlatformEvent&)>;

    virtual ~Platform() = default;

    // Runs the loop until exit(); reports Started first and LoopDestroyed last, then returns
    // the exit code. Tasks posted after the loop ended are dropped (destroyed unrun).
    virtual int run(EventHandler on_event) = 0;
    // Any thread: queue the task on the loop and wake it.
    virtual void post(std::function<void()> task) = 0;
    virtual void exit(int code) = 0;
    // The application's claim on its single instance, made before the platform existed: once the
    // loop runs, its requests are reported as Opened and Reopen (right after Started for those
    // that came before). Without one, no other launch reaches this process.
    virtual void set_instance(std::unique_ptr<SingleInstance> instance) = 0;

    // Windows. A Destroyed event follows close_window() and every other end of a native window.
    virtual Result<void> create_window(WindowId, const WindowAttributes&) = 0;
    virtual void close_window(WindowId) = 0;
    // Web views, each inside a window created before.
    virtual Result<void> create_webview(WindowId, WebviewId, WebviewAttributes) = 0;
    virtual void close_webview(WebviewId) = 0;

    // The facets, alive as long as the platform.
    virtual WindowSystem& windows() = 0;
    virtual WebviewHost& webviews() = 0;
    virtual Menus& menus() = 0;
    virtual Notifications& notifications() = 0;
};

}
