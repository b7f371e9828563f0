// X11Driver: the end-to-end tests' own connection to the X server the application draws on.
// Through it a test plays the user and the desktop: it finds the application's window, resizes
// it, moves the input focus, asks it to close (WM_DELETE_WINDOW), drags files onto it (the XDND
// protocol, as a file manager would), warps the pointer, and reads back what the X server
// reports (geometry, window-manager state, title, focus, monitors).
//
// One thread only: every member must be called from the thread that opened the driver. It has
// its own Display connection, so it works while the application's main thread runs GTK.
// The X headers stay in x11_driver.cpp; windows are plain XIDs here.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::test {

using XWindowId = unsigned long;

struct XRect {
    int x { 0 };
    int y { 0 };
    int width { 0 };
    int height { 0 };
};

struct XMonitor {
    std::string name;
    XRect rect;
    bool primary { false };
};

// What the drop target answered while files were dragged over it.
struct XDragOutcome {
    // Every XdndStatus said it would take the drop.
    bool accepted { false };
    // SelectionRequests answered with the file list.
    int data_requests { 0 };
    // The target sent XdndFinished (drops only), and whether it reported success.
    bool finished { false };
    bool succeeded { false };
    // What went wrong, empty when nothing did.
    std::string failure;
};

class X11Driver {
public:
    // Opens $DISPLAY; nullptr when there is none.
    static std::unique_ptr<X11Driver> open();
    ~X11Driver();
    X11Driver(const X11Driver&) = delete;
    X11Driver& operator=(const X11Driver&) = delete;

    // Whether an EWMH window manager runs on the screen (_NET_SUPPORTING_WM_CHECK is live).
    bool window_manager_running();

    // The viewable top-level client window whose title is `title`, waited for up to `deadline`.
    std::optional<XWindowId> find_window(std::string_view title, std::chrono::milliseconds deadline);
    bool viewable(XWindowId window);

    // The client window's area in root coordinates.
    XRect client_rect(XWindowId window);
    // The window manager's frame around it: the client with the frame extents the window manager
    // announces (_NET_FRAME_EXTENTS, the frame a user sees: mutter's frame window also holds
    // invisible resize borders around it); without them, the reparenting frame window's geometry
    // (the client itself when it is not reparented).
    XRect frame_rect(XWindowId window);
    // The client's _NET_WM_NAME, or WM_NAME when it has none.
    std::string title(XWindowId window);
    // The atom names in the client's _NET_WM_STATE.
    std::vector<std::string> net_wm_state(XWindowId window);
    // Whether the X input focus is the window or one of its descendants.
    bool has_focus(XWindowId window);

    // Asks for a new client size and waits until the X server reports it.
    bool resize(XWindowId window, int width, int height, std::chrono::milliseconds deadline);
    // Asks the window manager to activate the window (_NET_ACTIVE_WINDOW) and waits for focus.
    bool activate(XWindowId window, std::chrono::milliseconds deadline);
    // A small mapped top-level window of the driver's own, something else to give focus to.
    XWindowId other_window();
    // Sends WM_DELETE_WINDOW, what a window manager sends when the close button is pressed.
    void request_close(XWindowId window);

    void warp_pointer(int x, int y);
    std::pair<int, int> pointer();

    XRect screen();
    // _NET_WORKAREA of the current desktop, when the window manager publishes it.
    std::optional<XRect> work_area();
    // RandR monitors, in the server's order.
    std::vector<XMonitor> monitors();

    // Drags `paths` onto `window` through XDND: enters at the first root point, moves through
    // the others (waiting for the target's status after each), then drops, or leaves when
    // `drop` is false. Answers the target's requests for the file list meanwhile.
    XDragOutcome drag_files(XWindowId window, const std::vector<std::string>& paths,
        const std::vector<std::pair<int, int>>& root_points, bool drop, std::chrono::milliseconds deadline);

private:
    struct State;
    explicit X11Driver(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

// "file://" URI of an absolute path, as a drag source lists it in text/uri-list.
std::string file_uri(std::string_view path);

}
