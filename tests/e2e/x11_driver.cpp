// The end-to-end tests' X11 connection: window lookup, geometry, focus, close requests, XDND.
#include "tests/e2e/x11_driver.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

namespace corvane::test {

namespace {

    using Clock = std::chrono::steady_clock;

    // The XDND version this source speaks; GTK 3 targets speak 5.
    constexpr long xdnd_version = 5;
    // The sleep between checks in wait_until, so a condition is noticed at most about this long
    // after it starts to hold.
    constexpr auto poll_interval = std::chrono::milliseconds(10);

    // Calls `done` until it holds or the deadline passes; the last answer decides.
    template <typename Done>
    bool wait_until(std::chrono::milliseconds deadline, Done&& done)
    {
        // The condition is checked once more after the deadline. So a zero deadline still checks
        // twice when the first check fails, and a state reached during the last sleep still
        // counts.
        auto const until = Clock::now() + deadline;
        while (true) {
            if (done())
                return true;
            if (Clock::now() >= until)
                return done();
            std::this_thread::sleep_for(poll_interval);
        }
    }

    // Lets a unique_ptr free an Xlib allocation through XFree, skipping null.
    struct XFreeDeleter {
        void operator()(void* data) const
        {
            if (data)
                XFree(data);
        }
    };

}

// Holds the display connection, which the driver owns and closes in its destructor. It also holds
// the property and tree helpers that the driver's methods build on.
struct X11Driver::State {
    Display* display { nullptr };
    ::Window root { 0 };
    // The driver's own windows: the drag source, and the window that takes focus away.
    ::Window source { 0 };
    ::Window other { 0 };

    // With only_if_exists False, a name the server has not seen before still yields a new atom.
    Atom atom(const char* name) { return XInternAtom(display, name, False); }

    // The 32-bit items of a property (XIDs, atoms, cardinals), empty when it is absent.
    std::vector<unsigned long> longs(::Window window, Atom property, Atom type)
    {
        Atom actual_type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // Reads at most 1024 32-bit units. Xlib returns format-32 data as an array of C longs, one
        // per item even where long is 64 bits, hence the unsigned long cast. The held pointer
        // frees the data on every return after this.
        if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actual_type, &format, &count, &after,
                &data)
                != Success
            || !data)
            return {};
        std::unique_ptr<unsigned char, XFreeDeleter> const held(data);
        // A property stored in format 8 or 16 is treated as absent.
        if (format != 32)
            return {};
        auto const* items = reinterpret_cast<unsigned long*>(data);
        return std::vector<unsigned long>(items, items + count);
    }

    std::optional<std::string> text(::Window window, Atom property, Atom type)
    {
        Atom actual_type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // The length is counted in 32-bit units, so up to 16384 bytes are read. For format 8,
        // count is the byte count, so the string keeps any embedded NULs.
        if (XGetWindowProperty(display, window, property, 0, 4096, False, type, &actual_type, &format, &count, &after,
                &data)
                != Success
            || !data)
            return std::nullopt;
        std::unique_ptr<unsigned char, XFreeDeleter> const held(data);
        if (format != 8 || actual_type == None)
            return std::nullopt;
        return std::string(reinterpret_cast<char*>(data), count);
    }

    std::vector<::Window> children(::Window window)
    {
        ::Window root_return = 0;
        ::Window parent_return = 0;
        ::Window* list = nullptr;
        unsigned int count = 0;
        // XQueryTree lists the children in stacking order, bottom-most first. A failed query
        // yields no children.
        if (!XQueryTree(display, window, &root_return, &parent_return, &list, &count))
            return {};
        std::unique_ptr<::Window, XFreeDeleter> const held(list);
        return std::vector<::Window>(list, list + count);
    }

    ::Window parent(::Window window)
    {
        ::Window root_return = 0;
        ::Window parent_return = 0;
        ::Window* list = nullptr;
        unsigned int count = 0;
        // Returns 0 when the query fails, which callers treat as having no parent. The child list
        // is not needed and is freed at once.
        if (!XQueryTree(display, window, &root_return, &parent_return, &list, &count))
            return 0;
        if (list)
            XFree(list);
        return parent_return;
    }

    std::string title(::Window window)
    {
        // The EWMH UTF-8 name wins over the legacy WM_NAME, which is read with any type. A window
        // with neither has an empty title.
        if (auto name = text(window, atom("_NET_WM_NAME"), atom("UTF8_STRING")))
            return *name;
        return text(window, XA_WM_NAME, AnyPropertyType).value_or("");
    }

    // A server timestamp, read off the PropertyNotify of an empty append to the source window.
    Time server_time()
    {
        // Appending zero bytes leaves the property unchanged but still produces a PropertyNotify
        // stamped with the server time. XWindowEvent blocks until that event arrives, which relies
        // on open() having selected PropertyChangeMask on the source window.
        Atom const property = atom("QDX_TEST_TIMESTAMP");
        XChangeProperty(display, source, property, XA_STRING, 8, PropModeAppend, nullptr, 0);
        XEvent event;
        XWindowEvent(display, source, PropertyChangeMask, &event);
        return event.xproperty.time;
    }

    // Fills a format-32 ClientMessage with five longs and sends it to destination, or to the
    // window itself when destination is 0. With NoEventMask, the X server delivers it to the
    // client that created that window. XFlush pushes it out at once because nothing here waits for
    // a reply.
    void send_client_message(::Window to, Atom type, std::array<long, 5> data, long mask = NoEventMask,
        ::Window destination = 0)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = to;
        event.xclient.message_type = type;
        event.xclient.format = 32;
        for (std::size_t index = 0; index < data.size(); ++index)
            event.xclient.data.l[index] = data[index];
        XSendEvent(display, destination ? destination : to, False, mask, &event);
        XFlush(display);
    }
};

std::unique_ptr<X11Driver> X11Driver::open()
{
    // Connects to the display named by the DISPLAY environment variable. Null means no X server
    // could be reached.
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    auto state = std::make_unique<State>();
    state->display = display;
    state->root = DefaultRootWindow(display);
    // A 1x1 window at -10,-10 that is never mapped. It owns the XDND selection, receives the
    // target's XDND replies and supplies server timestamps.
    state->source = XCreateSimpleWindow(display, state->root, -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(display, state->source, PropertyChangeMask);
    return std::unique_ptr<X11Driver>(new X11Driver(std::move(state)));
}

X11Driver::X11Driver(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

X11Driver::~X11Driver()
{
    // The other window exists only if other_window() was called.
    if (m_state->other)
        XDestroyWindow(m_state->display, m_state->other);
    XDestroyWindow(m_state->display, m_state->source);
    XCloseDisplay(m_state->display);
}

bool X11Driver::window_manager_running()
{
    // The EWMH check: the root's property names a window of the window manager, and that window
    // must name itself in the same property.
    auto const check = m_state->longs(m_state->root, m_state->atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW);
    if (check.empty())
        return false;
    // The child names itself too; a stale property of a dead window manager does not.
    auto const own = m_state->longs(check[0], m_state->atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW);
    return !own.empty() && own[0] == check[0];
}

std::optional<XWindowId> X11Driver::find_window(std::string_view title, std::chrono::milliseconds deadline)
{
    std::optional<XWindowId> found;
    // Breadth-first: the client is a child of the root, or of the window manager's frame.
    auto const search = [&] {
        // Scans up to four levels below the root, one level at a time, so the match nearest the
        // root wins. Within a level, windows are taken by parent order and then by stacking order.
        std::vector<::Window> level { m_state->root };
        for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
            std::vector<::Window> next;
            for (::Window const window : level) {
                for (::Window const child : m_state->children(window)) {
                    // The driver's own windows are skipped. The window must also be viewable, so
                    // an unmapped window with the same title does not match.
                    if (child != m_state->source && child != m_state->other && m_state->title(child) == title
                        && viewable(child)) {
                        found = child;
                        return true;
                    }
                    next.push_back(child);
                }
            }
            level = std::move(next);
        }
        return false;
    };
    // The search reruns every poll interval until a match or the deadline. found stays empty when
    // no match appears.
    wait_until(deadline, search);
    return found;
}

bool X11Driver::viewable(XWindowId window)
{
    XWindowAttributes attributes {};
    // IsViewable requires the window and all its ancestors to be mapped.
    return XGetWindowAttributes(m_state->display, window, &attributes) && attributes.map_state == IsViewable;
}

XRect X11Driver::client_rect(XWindowId window)
{
    XWindowAttributes attributes {};
    if (!XGetWindowAttributes(m_state->display, window, &attributes))
        return {};
    int x = 0;
    int y = 0;
    ::Window child = 0;
    // Translating the client's own origin gives its top-left on the root in screen coordinates,
    // inside any frame. The size is that of the client area without its border. If the attributes
    // cannot be read, the rect is empty.
    XTranslateCoordinates(m_state->display, window, m_state->root, 0, 0, &x, &y, &child);
    return { x, y, attributes.width, attributes.height };
}

XRect X11Driver::frame_rect(XWindowId window)
{
    // _NET_FRAME_EXTENTS lets the frame be computed from the client area. A client at (100, 80)
    // sized 640x480 with extents 2, 2, 30, 2 gives a frame at (98, 50) sized 644x512.
    auto const extents = m_state->longs(window, m_state->atom("_NET_FRAME_EXTENTS"), XA_CARDINAL);
    if (extents.size() == 4) {
        // Left, right, top, bottom.
        auto const client = client_rect(window);
        int const left = static_cast<int>(extents[0]);
        int const right = static_cast<int>(extents[1]);
        int const top = static_cast<int>(extents[2]);
        int const bottom = static_cast<int>(extents[3]);
        return { client.x - left, client.y - top, client.width + left + right, client.height + top + bottom };
    }
    ::Window frame = window;
    // Without extents, the ancestor just below the root is taken as the frame. That is the window
    // manager's frame when it reparents, or the window itself when it is a direct child of the
    // root. A failed parent query also ends the climb.
    while (true) {
        ::Window const parent = m_state->parent(frame);
        if (!parent || parent == m_state->root)
            break;
        frame = parent;
    }
    XWindowAttributes attributes {};
    if (!XGetWindowAttributes(m_state->display, frame, &attributes))
        return {};
    // A frame's position is that of its outer edge, border included.
    return { attributes.x, attributes.y, attributes.width + 2 * attributes.border_width,
        attributes.height + 2 * attributes.border_width };
}

std::string X11Driver::title(XWindowId window) { return m_state->title(window); }

std::vector<std::string> X11Driver::net_wm_state(XWindowId window)
{
    std::vector<std::string> names;
    // Each atom in _NET_WM_STATE is turned into its name. Atoms whose name cannot be read are
    // dropped.
    for (unsigned long const atom : m_state->longs(window, m_state->atom("_NET_WM_STATE"), XA_ATOM)) {
        if (char* name = XGetAtomName(m_state->display, atom)) {
            names.emplace_back(name);
            XFree(name);
        }
    }
    // Sorted so callers can compare the set of states regardless of the order the window manager
    // wrote them in.
    std::ranges::sort(names);
    return names;
}

bool X11Driver::has_focus(XWindowId window)
{
    ::Window focus = 0;
    int revert = 0;
    // Walks up from the focus window, so the window counts as focused when it or any descendant
    // holds focus. None (0), PointerRoot and the root end the walk with false.
    XGetInputFocus(m_state->display, &focus, &revert);
    // GTK gives the focus to a child of its top-level window.
    while (focus && focus != PointerRoot && focus != m_state->root) {
        if (focus == window)
            return true;
        focus = m_state->parent(focus);
    }
    return false;
}

bool X11Driver::resize(XWindowId window, int width, int height, std::chrono::milliseconds deadline)
{
    // A managed window's configure request goes to the window manager, which applies it.
    XResizeWindow(m_state->display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    // XSync waits for the server to process the request before polling starts. Success is judged
    // only by the client area reaching exactly the requested size.
    XSync(m_state->display, False);
    return wait_until(deadline, [&] {
        auto const rect = client_rect(window);
        return rect.width == width && rect.height == height;
    });
}

bool X11Driver::activate(XWindowId window, std::chrono::milliseconds deadline)
{
    // Source indication 2: a pager, whose requests window managers follow without second guesses.
    m_state->send_client_message(window, m_state->atom("_NET_ACTIVE_WINDOW"),
        { 2, static_cast<long>(m_state->server_time()), 0, 0, 0 }, SubstructureRedirectMask | SubstructureNotifyMask,
        m_state->root);
    // Success means has_focus holds for the window, or for one of its descendants, before the
    // deadline.
    return wait_until(deadline, [&] { return has_focus(window); });
}

XWindowId X11Driver::other_window()
{
    // Created once and reused, then destroyed by the destructor.
    if (m_state->other)
        return m_state->other;
    Display* display = m_state->display;
    m_state->other = XCreateSimpleWindow(display, m_state->root, 40, 40, 200, 150, 0, 0, 0xffffff);
    XStoreName(display, m_state->other, "x11 driver");
    XWMHints hints {};
    // The input hint tells the window manager that this window accepts keyboard focus, so
    // activating it takes focus away from the window under test.
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(display, m_state->other, &hints);
    XMapWindow(display, m_state->other);
    // XSync makes sure the map request has reached the server. It does not wait for the window to
    // become viewable.
    XSync(display, False);
    return m_state->other;
}

void X11Driver::request_close(XWindowId window)
{
    // The ICCCM close request: a WM_PROTOCOLS message whose first item is WM_DELETE_WINDOW and
    // whose second is a timestamp. It goes straight to the client, which decides how to close.
    m_state->send_client_message(window, m_state->atom("WM_PROTOCOLS"),
        { static_cast<long>(m_state->atom("WM_DELETE_WINDOW")), static_cast<long>(m_state->server_time()), 0, 0, 0 });
}

void X11Driver::warp_pointer(int x, int y)
{
    // With no source window, the pointer moves to (x, y) in root coordinates wherever it was.
    // XSync ensures the move has happened before return.
    XWarpPointer(m_state->display, None, m_state->root, 0, 0, 0, 0, x, y);
    XSync(m_state->display, False);
}

std::pair<int, int> X11Driver::pointer()
{
    ::Window root = 0;
    ::Window child = 0;
    int x = 0;
    int y = 0;
    int window_x = 0;
    int window_y = 0;
    unsigned mask = 0;
    // Keeps the root-relative position and discards the window-relative values and button mask.
    XQueryPointer(m_state->display, m_state->root, &root, &child, &x, &y, &window_x, &window_y, &mask);
    return { x, y };
}

XRect X11Driver::screen()
{
    Display* display = m_state->display;
    int const number = DefaultScreen(display);
    // The default screen's full size, which spans all monitors together.
    return { 0, 0, DisplayWidth(display, number), DisplayHeight(display, number) };
}

std::optional<XRect> X11Driver::work_area()
{
    auto const areas = m_state->longs(m_state->root, m_state->atom("_NET_WORKAREA"), XA_CARDINAL);
    auto const desktop = m_state->longs(m_state->root, m_state->atom("_NET_CURRENT_DESKTOP"), XA_CARDINAL);
    // _NET_WORKAREA holds x, y, width and height for each desktop. With current desktop 1, the
    // property needs at least eight items and items 4 to 7 are used. Without _NET_CURRENT_DESKTOP
    // the first desktop is assumed, and a short or absent property yields no area.
    std::size_t const index = desktop.empty() ? 0 : desktop[0];
    if (areas.size() < (index + 1) * 4)
        return std::nullopt;
    auto const at = [&](std::size_t offset) { return static_cast<int>(areas[index * 4 + offset]); };
    return XRect { at(0), at(1), at(2), at(3) };
}

std::vector<XMonitor> X11Driver::monitors()
{
    int count = 0;
    // With get_active True, only active monitors are listed. A monitor whose name atom is None
    // keeps a default name.
    XRRMonitorInfo* list = XRRGetMonitors(m_state->display, m_state->root, True, &count);
    std::vector<XMonitor> monitors;
    for (int index = 0; index < count; ++index) {
        auto const& info = list[index];
        XMonitor monitor;
        if (char* name = info.name ? XGetAtomName(m_state->display, info.name) : nullptr) {
            monitor.name = name;
            XFree(name);
        }
        monitor.rect = { info.x, info.y, info.width, info.height };
        monitor.primary = info.primary != 0;
        monitors.push_back(std::move(monitor));
    }
    if (list)
        XRRFreeMonitors(list);
    return monitors;
}

// Plays the XDND source. It owns XdndSelection, sends Enter, one Position per point, then Drop or
// Leave. In between, it answers the target's selection requests and reads its Status and Finished
// messages.
XDragOutcome X11Driver::drag_files(XWindowId window, const std::vector<std::string>& paths,
    const std::vector<std::pair<int, int>>& root_points, bool drop, std::chrono::milliseconds deadline)
{
    State& state = *m_state;
    Display* display = state.display;
    XDragOutcome outcome;
    if (root_points.empty()) {
        outcome.failure = "no point to drag through";
        return outcome;
    }
    auto const aware = state.longs(window, state.atom("XdndAware"), XA_ATOM);
    if (aware.empty()) {
        outcome.failure = "the window does not take XDND drops (no XdndAware)";
        return outcome;
    }
    // The protocol version is the lower of the target's advertised version and 5. A target
    // advertising 3 gets version 3, which changes how XdndFinished is read.
    long const version = std::min(xdnd_version, static_cast<long>(aware[0]));

    std::string uri_list;
    // Each path becomes a file URI on its own CRLF-terminated line, as text/uri-list requires.
    for (auto const& path : paths)
        uri_list += file_uri(path) + "\r\n";

    Atom const selection = state.atom("XdndSelection");
    Atom const uri_list_type = state.atom("text/uri-list");
    Atom const copy = state.atom("XdndActionCopy");
    // One server timestamp is used for the selection ownership, every position and the drop.
    Time const time = state.server_time();
    XSetSelectionOwner(display, selection, state.source, time);
    // Ownership is read back because setting it does not report failure.
    if (XGetSelectionOwner(display, selection) != state.source) {
        outcome.failure = "could not own XdndSelection";
        return outcome;
    }

    // One deadline covers the whole drag, every wait included, rather than each step.
    auto const until = Clock::now() + deadline;
    int statuses = 0;
    bool refused = false;
    // Handles what arrives for the source until `done` holds; false at the deadline.
    auto const serve_until = [&](auto&& done) {
        while (!done()) {
            if (Clock::now() >= until)
                return false;
            // Events are polled every 2 ms instead of waited on, so the deadline is still checked
            // while the target is silent.
            if (!XPending(display)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == SelectionRequest) {
                auto const& request = event.xselectionrequest;
                XEvent reply {};
                reply.xselection.type = SelectionNotify;
                reply.xselection.display = display;
                reply.xselection.requestor = request.requestor;
                reply.xselection.selection = request.selection;
                reply.xselection.target = request.target;
                reply.xselection.time = request.time;
                reply.xselection.property = None;
                // Only the uri list in XdndSelection is served. Any other request gets a
                // SelectionNotify with property None, which refuses it.
                if (request.selection == selection && request.target == uri_list_type) {
                    // A requestor that gives property None gets the data in a property named after
                    // the target.
                    Atom const property = request.property != None ? request.property : request.target;
                    XChangeProperty(display, request.requestor, property, uri_list_type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(uri_list.data()), static_cast<int>(uri_list.size()));
                    reply.xselection.property = property;
                    ++outcome.data_requests;
                }
                XSendEvent(display, request.requestor, False, NoEventMask, &reply);
                XFlush(display);
            } else if (event.type == ClientMessage && event.xclient.window == state.source) {
                auto const& message = event.xclient;
                if (message.message_type == state.atom("XdndStatus")) {
                    ++statuses;
                    // Bit 0 of the second item says whether the target accepts the drop at this
                    // position. One refusal anywhere marks the whole drag as refused.
                    if ((message.data.l[1] & 1) == 0)
                        refused = true;
                } else if (message.message_type == state.atom("XdndFinished")) {
                    outcome.finished = true;
                    // Version 5 reports whether the drop succeeded; older versions always do.
                    outcome.succeeded = version < 5 || (message.data.l[1] & 1) != 0;
                }
            }
        }
        return true;
    };

    auto const source = static_cast<long>(state.source);
    state.send_client_message(window, state.atom("XdndEnter"),
        { source, version << 24, static_cast<long>(uri_list_type), 0, 0 });
    for (std::size_t index = 0; index < root_points.size(); ++index) {
        auto const [x, y] = root_points[index];
        int const before = statuses;
        state.send_client_message(window, state.atom("XdndPosition"),
            { source, 0, (static_cast<long>(x) << 16) | (y & 0xFFFF), static_cast<long>(time), static_cast<long>(copy) });
        // On entering, the target asks for the file list; it must have it before the next move.
        bool const answered = serve_until([&] { return statuses > before && (index > 0 || outcome.data_requests > 0); });
        if (!answered) {
            // If a status came but no file request, the target answered but never fetched the
            // list. If no status came, the message names the point by its index. Either way, Leave
            // is sent so the target drops its drag state.
            outcome.failure = statuses > before ? "the target never asked for the dragged files"
                                                : "no XdndStatus for position " + std::to_string(index);
            state.send_client_message(window, state.atom("XdndLeave"), { source, 0, 0, 0, 0 });
            return outcome;
        }
    }
    // The drag counts as accepted only if no XdndStatus refused it.
    outcome.accepted = !refused;
    if (!drop) {
        state.send_client_message(window, state.atom("XdndLeave"), { source, 0, 0, 0, 0 });
        // XSync ensures the Leave has reached the server before return.
        XSync(display, False);
        return outcome;
    }
    state.send_client_message(window, state.atom("XdndDrop"), { source, 0, static_cast<long>(time), 0, 0 });
    // After the drop, the source keeps answering selection requests until XdndFinished arrives or
    // the deadline passes, since the target may fetch the files at this point.
    if (!serve_until([&] { return outcome.finished; }))
        outcome.failure = "no XdndFinished after the drop";
    return outcome;
}

std::string file_uri(std::string_view path)
{
    constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (char const c : path) {
        auto const byte = static_cast<unsigned char>(c);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || std::strchr("-._~/", c) != nullptr) {
            uri.push_back(c);
        } else {
            uri.push_back('%');
            uri.push_back(hex[byte >> 4]);
            uri.push_back(hex[byte & 0xF]);
        }
    }
    return uri;
}

}
