// GtkMenus: menus on GTK 3. A window's menu bar is a GtkMenuBar packed at the top of the
// window's content box, above the web view, with the accelerators of its items in an accel
// group of the window; a context menu is a GtkMenu popped up at a point of the window's content
// (the area under the bar) or at the pointer. Both are rebuilt from a MenuSnapshot whenever the
// framework's menu changes. A key goes to the focused web view, that is the page, before the
// accelerators, which act only on keys the page leaves unhandled. An activated item is
// reported through the menu handler from an idle callback, never from inside GTK's signal, so
// the handler may rebuild the very menu that was used.
// Only gtk_platform.cpp uses this header. Main thread only.
#pragma once

#include "runtime/gtk/gobject_ptr.hpp"
#include "runtime/menu_snapshot.hpp"
#include "runtime/platform.hpp"

#include <functional>
#include <gtk/gtk.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::runtime::gtk {

class GtkMenus {
public:
    // `post` queues a task on the loop (GtkPlatform::post).
    explicit GtkMenus(std::function<void(std::function<void()>)> post);
    ~GtkMenus();

    GtkMenus(const GtkMenus&) = delete;
    GtkMenus& operator=(const GtkMenus&) = delete;

    void set_handler(MenuHandler handler) { m_handler = std::move(handler); }

    // `box` is the window's vertical content box; the bar goes first in it.
    void set_window_menu(WindowId id, GtkWindow* window, GtkBox* box, std::optional<MenuSnapshot> menu);
    // `content` is what fills the window under the bar (null before it has any): `at` is a point
    // of it. Without `at` the menu shows at the pointer when it is over the window, otherwise in
    // the middle of the content.
    void popup(WindowId id, GtkWindow* window, GtkWidget* content, MenuSnapshot menu, std::optional<LogicalPosition> at);
    // Closes the window's context menu, if it shows one. Call it before the window is hidden or
    // destroyed: GDK refuses to unmap the parent of a popup that is up on Wayland.
    void close_popup(WindowId id);
    // The context menu shown last while it is up in its final place, or null.
    GtkWidget* shown_popup() const;

    // Key presses of `window` go to its focused widget first and to the accelerators and the
    // window's own key handling only when the focus leaves them. Call it when the window is
    // made, before anything else connects to its key presses, and watch_webview_keys() for each
    // of its web views.
    static void page_keys_first(GtkWindow* window);
    // WebKit answers a key asynchronously: it claims every key, and one the page leaves
    // unhandled comes back through the window once more. This keeps the window's own handler
    // from handing such a key to the page a second time.
    static void watch_webview_keys(GtkWidget* view);
    // The window is being destroyed: its widgets go with it.
    void forget_window(WindowId id);

    // The window's menu bar, or null.
    GtkWidget* menu_bar(WindowId id) const;

    static void editing_command(GtkWindow* window, EditingCommand command);
    // A link in the dialog goes to `open_link` (the default handler) only when it is an http or
    // https address: its texts come from the page, and GTK would open any URI.
    static void show_about_dialog(
        GtkWindow* parent, const AboutDialog& about, std::function<void(GtkWindow*, const std::string&)> open_link);

    // An activated item, as the signal reports it; the report reaches the handler from the loop.
    struct Activation;
    void report_activation(WindowId id, std::uint32_t handle);

private:
    struct WindowMenu {
        GtkWidget* bar { nullptr };
        GObjectPtr<GtkAccelGroup> accelerators;
        GtkWindow* window { nullptr };
    };

    GtkWidget* build_item(WindowId id, const MenuItemSnapshot& snapshot, GtkAccelGroup* accelerators);
    GtkWidget* build_menu(WindowId id, const std::vector<MenuItemSnapshot>& items, GtkAccelGroup* accelerators);

    std::function<void(std::function<void()>)> m_post;
    MenuHandler m_handler;
    std::map<WindowId, WindowMenu> m_windows;
    // The context menu last shown, kept until the next one (GTK needs it while it is up).
    GtkWidget* m_popup { nullptr };
    WindowId m_popup_window {};
    bool m_popup_placed { false };
    // Cleared when the platform goes: reports still queued then are dropped.
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
};

}
