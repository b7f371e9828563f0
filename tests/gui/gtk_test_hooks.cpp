// What tests do to the GTK backend that the application never does: input as the window system
// delivers it, the menus and the About dialog clicked, what is on screen read back.
#include "tests/gui/gtk_test_hooks.hpp"

#include "runtime/gtk/g_handle.hpp"

#include <cmath>
#include <initializer_list>
#include <utility>

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <webkit2/webkit2.h>

namespace corvane::runtime::gtk {

namespace {

    using GdkEventHandle = GHandle<GdkEvent, gdk_event_free>;

    // Yields null when there is no default display, so every caller checks the seat before asking
    // it for a device.
    GdkSeat* default_seat()
    {
        GdkDisplay* display = gdk_display_get_default();
        return display ? gdk_display_get_default_seat(display) : nullptr;
    }

    // Null when there is no display or seat; each caller treats a null pointer device as failure
    // and returns early.
    GdkDevice* pointer_device()
    {
        GdkSeat* seat = default_seat();
        return seat ? gdk_seat_get_pointer(seat) : nullptr;
    }

    std::string label_of(GtkWidget* item)
    {
        // A null label becomes the empty string, so callers can store and compare it like any
        // other title.
        char const* label = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
        return label ? label : "";
    }

    // A widget's top-left corner in the screen's coordinates as its GDK backend sees them (on
    // Wayland: relative to the toplevel it belongs to, or to its parent for a popup).
    std::optional<GdkPoint> origin_of(GtkWidget* widget)
    {
        GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
        GdkWindow* native = toplevel ? gtk_widget_get_window(toplevel) : nullptr;
        // Adds the widget's offset inside its toplevel to the toplevel's origin. For example, a
        // widget at (10, 40) in a toplevel whose origin is (200, 100) yields (210, 140).
        GdkPoint point {};
        // Fails when the toplevel has no GdkWindow yet (not realized) or when GTK cannot translate
        // between the two widgets.
        if (!native || !gtk_widget_translate_coordinates(widget, toplevel, 0, 0, &point.x, &point.y))
            return std::nullopt;
        int x = 0;
        int y = 0;
        gdk_window_get_origin(native, &x, &y);
        return GdkPoint { point.x + x, point.y + y };
    }

}

std::vector<std::string> GtkTestHooks::menu_bar_titles(WindowId id) const
{
    std::vector<std::string> titles;
    // A missing window and a window without a menu bar both yield an empty list, not a failure.
    auto const window = m_platform->native_window(id);
    if (!window || !window->menu_bar)
        return titles;
    GListHandle const children(gtk_container_get_children(GTK_CONTAINER(window->menu_bar)));
    // Titles come in the container's child order, one per child, each read through label_of.
    for (GList* child = children.get(); child; child = child->next)
        titles.push_back(label_of(GTK_WIDGET(child->data)));
    return titles;
}

bool GtkTestHooks::activate_menu_bar_item(WindowId id, const std::vector<std::string>& path) const
{
    // An empty path is rejected up front because the loop would never set item.
    auto const window = m_platform->native_window(id);
    if (!window || !window->menu_bar || path.empty())
        return false;
    GtkWidget* shell = window->menu_bar;
    GtkWidget* item = nullptr;
    // Each title selects one level. For {"Edit", "Copy"}, "Edit" is found among the bar's
    // children, its submenu becomes the shell, and "Copy" is searched there.
    for (auto const& title : path) {
        // An earlier item without a submenu leaves shell null, so a path longer than the menu tree
        // fails here.
        if (!shell)
            return false;
        GListHandle const children(gtk_container_get_children(GTK_CONTAINER(shell)));
        item = nullptr;
        // The first menu item whose label matches exactly wins; non-item children are skipped.
        for (GList* child = children.get(); child && !item; child = child->next) {
            if (GTK_IS_MENU_ITEM(child->data) && label_of(GTK_WIDGET(child->data)) == title)
                item = GTK_WIDGET(child->data);
        }
        if (!item)
            return false;
        shell = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
    }
    // The last item is activated even if it has a submenu of its own.
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    return true;
}

bool GtkTestHooks::follow_about_link(const std::string& link)
{
    GtkWidget* dialog = nullptr;
    {
        GListHandle const windows(gtk_window_list_toplevels());
        // Every toplevel is scanned, so when several About dialogs are visible the last one in the
        // list is used.
        for (GList* item = windows.get(); item; item = item->next) {
            if (GTK_IS_ABOUT_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
                dialog = GTK_WIDGET(item->data);
        }
    }
    if (!dialog)
        return false;
    gboolean handled = FALSE;
    // The handler's boolean result lands in handled and is ignored; true only means a dialog was
    // there to receive the link.
    g_signal_emit_by_name(dialog, "activate-link", link.c_str(), &handled);
    return true;
}

bool GtkTestHooks::click_webview(WebviewId id, LogicalPosition at) const
{
    GtkWidget* view = m_platform->native_webview(id);
    GdkWindow* target = view ? gtk_widget_get_window(view) : nullptr;
    GdkDevice* pointer = pointer_device();
    // Needs both a realized GdkWindow and a mapped widget; otherwise GTK would have nowhere to
    // route the events.
    if (!target || !pointer || !gtk_widget_get_mapped(view))
        return false;
    // Event points are in the coordinates of the event's GdkWindow: the web view's own, or its
    // parent's when it has none.
    int x = static_cast<int>(std::lround(at.x));
    int y = static_cast<int>(std::lround(at.y));
    // A widget without its own GdkWindow shares its parent's, so its allocation offset is added.
    // For example, (10.4, 20.6) in a view allocated at (0, 30) becomes (10, 51).
    if (!gtk_widget_get_has_window(view)) {
        GtkAllocation allocation {};
        gtk_widget_get_allocation(view, &allocation);
        x += allocation.x;
        y += allocation.y;
    }
    // The pointer moves there first, as a real click's would. An event holds a reference to its
    // window, released with it.
    GdkEventHandle const motion(gdk_event_new(GDK_MOTION_NOTIFY));
    // send_event FALSE marks the event as coming from the window system rather than from another
    // client.
    motion->motion.window = GDK_WINDOW(g_object_ref(target));
    motion->motion.send_event = FALSE;
    motion->motion.time = GDK_CURRENT_TIME;
    motion->motion.x = x;
    motion->motion.y = y;
    gdk_event_set_device(motion.get(), pointer);
    // gtk_main_do_event dispatches right away, so the motion is handled before the button events.
    gtk_main_do_event(motion.get());
    for (GdkEventType const type : { GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE }) {
        GdkEventHandle const event(gdk_event_new(type));
        event->button.window = GDK_WINDOW(g_object_ref(target));
        event->button.send_event = FALSE;
        event->button.time = GDK_CURRENT_TIME;
        event->button.x = x;
        event->button.y = y;
        event->button.button = GDK_BUTTON_PRIMARY;
        // At release the primary button is still reported as held, as in real input; the press
        // carries no button state.
        event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
        gdk_event_set_device(event.get(), pointer);
        gtk_main_do_event(event.get());
    }
    return true;
}

bool GtkTestHooks::press_key(WindowId id, const std::string& key, bool control, bool shift) const
{
    auto const window = m_platform->native_window(id);
    // A null window leaves target null, so the check below returns before window->window is read.
    GdkWindow* target = window ? gtk_widget_get_window(window->window) : nullptr;
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = default_seat();
    GdkDevice* keyboard = seat ? gdk_seat_get_keyboard(seat) : nullptr;
    guint const keyval = gdk_keyval_from_name(key.c_str());
    if (!target || !keyboard || keyval == GDK_KEY_VoidSymbol || !gtk_widget_get_mapped(window->window))
        return false;
    // The key code and group the keyboard map gives the key, as the window system would send.
    guint16 keycode = 0;
    guint8 group = 0;
    GHandle<GdkKeymapKey, g_free> keys;
    gint count = 0;
    // The first keymap entry is used. A keyval with no entry is still sent, with key code 0 and
    // group 0.
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, keys.out(), &count) && count > 0) {
        keycode = static_cast<guint16>(keys->keycode);
        group = static_cast<guint8>(keys->group);
    }
    guint const state = (control ? GDK_CONTROL_MASK : 0) | (shift ? GDK_SHIFT_MASK : 0);
    // Milliseconds from the monotonic clock; the press and the release share one timestamp.
    auto const time = static_cast<guint32>(g_get_monotonic_time() / 1000);
    for (GdkEventType const type : { GDK_KEY_PRESS, GDK_KEY_RELEASE }) {
        GdkEventHandle const event(gdk_event_new(type));
        event->key.window = GDK_WINDOW(g_object_ref(target));
        event->key.send_event = FALSE;
        event->key.time = time;
        event->key.state = state;
        event->key.keyval = keyval;
        event->key.hardware_keycode = keycode;
        event->key.group = group;
        gdk_event_set_device(event.get(), keyboard);
        gtk_main_do_event(event.get());
    }
    return true;
}

bool GtkTestHooks::warp_pointer(WindowId id, LogicalPosition at) const
{
    auto const window = m_platform->native_window(id);
    GtkWidget* content = window ? window->content : nullptr;
    GdkDisplay* display = gdk_display_get_default();
    GdkDevice* pointer = pointer_device();
    auto const origin = content ? origin_of(content) : std::nullopt;
    // Elsewhere than on X11 the call is accepted and does nothing.
    if (!origin || !pointer || !GDK_IS_X11_DISPLAY(display))
        return false;
    // The target point is the content's screen origin plus the rounded logical offset.
    gdk_device_warp(pointer, gtk_widget_get_screen(content), origin->x + static_cast<int>(std::lround(at.x)),
        origin->y + static_cast<int>(std::lround(at.y)));
    // Waits until the server has processed the warp, so the position query below sees the result.
    gdk_display_sync(display);
    // The server may still refuse (Xwayland moves the pointer only over its own surfaces).
    GdkWindow* under = gdk_device_get_window_at_position(pointer, nullptr, nullptr);
    // Succeeds only if the surface now under the pointer belongs to this window's toplevel.
    return under && gdk_window_get_toplevel(under) == gtk_widget_get_window(window->window);
}

std::optional<LogicalPosition> GtkTestHooks::pointer_in_content(WindowId id) const
{
    auto const window = m_platform->native_window(id);
    GtkWidget* content = window ? window->content : nullptr;
    GdkWindow* native = window ? gtk_widget_get_window(window->window) : nullptr;
    GdkDevice* pointer = pointer_device();
    if (!content || !native || !pointer)
        return std::nullopt;
    GdkWindow* under = gdk_device_get_window_at_position(pointer, nullptr, nullptr);
    // A pointer over another surface, or over none, gives no position.
    if (!under || gdk_window_get_toplevel(under) != native)
        return std::nullopt;
    int x = 0;
    int y = 0;
    // The position is relative to the toplevel's GdkWindow and is then mapped from the toplevel
    // widget into the content widget.
    gdk_window_get_device_position(native, pointer, &x, &y, nullptr);
    int content_x = 0;
    int content_y = 0;
    if (!gtk_widget_translate_coordinates(window->window, content, x, y, &content_x, &content_y))
        return std::nullopt;
    return LogicalPosition { static_cast<double>(content_x), static_cast<double>(content_y) };
}

std::optional<LogicalRect> GtkTestHooks::context_menu_place(WindowId id) const
{
    auto const window = m_platform->native_window(id);
    GtkWidget* menu = m_platform->shown_context_menu();
    if (!window || !window->content || !menu)
        return std::nullopt;
    auto const content = origin_of(window->content);
    auto const shown = origin_of(menu);
    if (!content || !shown)
        return std::nullopt;
    // Both origins use the same coordinate space, so their difference places the menu relative to
    // the content. With the content at (100, 150), the menu at (180, 260) and a 120×90 allocation,
    // the result is {80, 110} with size {120, 90}.
    return LogicalRect { { static_cast<double>(shown->x - content->x), static_cast<double>(shown->y - content->y) },
        { static_cast<double>(gtk_widget_get_allocated_width(menu)), static_cast<double>(gtk_widget_get_allocated_height(menu)) } };
}

bool GtkTestHooks::automation_allowed(WebviewId id) const
{
    GtkWidget* view = m_platform->native_webview(id);
    // The answer comes from the WebKit web context the view belongs to, not from the view itself.
    return view && webkit_web_context_is_automation_allowed(webkit_web_view_get_context(WEBKIT_WEB_VIEW(view)));
}

void GtkTestHooks::set_save_location_chooser(SaveLocationChooser chooser) const
{
    // The hooks hold only the platform pointer, so this const method changes the platform that
    // every copy shares.
    m_platform->set_save_location_chooser(std::move(chooser));
}

void GtkTestHooks::set_uri_launcher(GtkPlatform::UriLauncher launcher) const { m_platform->set_uri_launcher(std::move(launcher)); }

}
