// GtkTestHooks: what tests do to the GTK backend that the application never does. They act on
// GTK as the window system and the user would (a click, a key, the pointer moved, a menu item or
// an About link activated), read what is on screen (the menu bar's titles, the context menu's
// place), and put recorders where links and downloads leave the application. They reach the
// backend only through the narrow view it grants them (GtkPlatform's native widgets of a window
// and a web view). Main thread only; a copy acts on the same platform.
#pragma once

#include "runtime/gtk/gtk_platform.hpp"

#include <optional>
#include <string>
#include <vector>

namespace corvane::runtime::gtk {

class GtkTestHooks {
public:
    explicit GtkTestHooks(GtkPlatform& platform)
        : m_platform(&platform)
    {
    }

    // The titles of the window's menu bar, as shown (empty without a bar).
    std::vector<std::string> menu_bar_titles(WindowId) const;
    // Activates the menu bar item with this title path ("Edit", "Copy"), as a click would.
    // Answers whether it was found.
    bool activate_menu_bar_item(WindowId, const std::vector<std::string>& path) const;
    // Follows a link of the About dialog on screen, as a click on it would. Answers whether one
    // is shown.
    static bool follow_about_link(const std::string& link);

    // A click of the primary button at a point of the web view, as GTK delivers one from the
    // window system. Answers whether the web view is shown.
    bool click_webview(WebviewId, LogicalPosition at) const;
    // A press and release of the key named as GDK names it ("z", "q", "F11") with Control and
    // Shift as given, delivered to the window as GTK delivers one from the window system.
    // Answers whether the window is shown and the key exists.
    bool press_key(WindowId, const std::string& key, bool control, bool shift) const;
    // Moves the pointer to a point of the window's content where the window system lets a client
    // move it (X11; not Wayland). Answers whether the pointer is now over the window.
    bool warp_pointer(WindowId, LogicalPosition at) const;
    // The pointer's point in the window's content while it is over the window.
    std::optional<LogicalPosition> pointer_in_content(WindowId) const;
    // The place of the context menu shown last, relative to the window's content (the area under
    // the menu bar), while it is on screen.
    std::optional<LogicalRect> context_menu_place(WindowId) const;
    // Whether the web view's data store lets WebDriver automation drive it.
    bool automation_allowed(WebviewId) const;

    // Where downloads go in place of the native file chooser.
    void set_save_location_chooser(SaveLocationChooser chooser) const;
    // Where links that leave the application go in place of the desktop's default handler.
    void set_uri_launcher(GtkPlatform::UriLauncher launcher) const;

private:
    GtkPlatform* m_platform;
};

}
