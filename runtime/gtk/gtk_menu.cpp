// Menus on GTK 3.
#include "runtime/gtk/gtk_menu.hpp"

#include "base/log.hpp"
#include "runtime/gtk/g_handle.hpp"
#include "runtime/gtk/gtk_default_handler.hpp"

#include <cmath>
#include <webkit2/webkit2.h>

namespace corvane::runtime::gtk {

// One per item. It is owned by that item's "activate" closure and freed by delete_activation when
// the closure goes with the item.
struct GtkMenus::Activation {
    GtkMenus* owner;
    WindowId window;
    std::uint32_t handle;
};

namespace {

    // Only hands the activation to report_activation, which posts it, so the handler never runs
    // inside GTK's signal.
    void activated(GtkMenuItem*, gpointer data)
    {
        auto* activation = static_cast<GtkMenus::Activation*>(data);
        activation->owner->report_activation(activation->window, activation->handle);
    }

    void delete_activation(gpointer data, GClosure*) { delete static_cast<GtkMenus::Activation*>(data); }

    // Maps the accelerator's flags to GDK masks; Alt is GDK's MOD1.
    GdkModifierType modifiers(const Accelerator& accelerator)
    {
        unsigned mask = 0;
        if (accelerator.shift)
            mask |= GDK_SHIFT_MASK;
        if (accelerator.control)
            mask |= GDK_CONTROL_MASK;
        if (accelerator.alt)
            mask |= GDK_MOD1_MASK;
        if (accelerator.super)
            mask |= GDK_SUPER_MASK;
        return static_cast<GdkModifierType>(mask);
    }

    // A picture of `size` pixels; RGBA data shorter than its dimensions say is refused rather
    // than read past its end.
    GObjectPtr<GdkPixbuf> pixbuf(const RgbaImage& icon, int size)
    {
        if (icon.width == 0 || icon.height == 0 || icon.width > 4096 || icon.height > 4096
            || icon.rgba.size() < static_cast<std::size_t>(icon.width) * icon.height * 4)
            return {};
        // g_bytes_new copies the pixels and the pixbuf keeps its own reference to them, so
        // releasing `bytes` at the end of scope leaves the picture intact. Rows are packed at
        // width × 4 bytes, with 8-bit RGBA.
        GBytesHandle const bytes(g_bytes_new(icon.rgba.data(), static_cast<gsize>(icon.width) * icon.height * 4));
        auto full = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
            static_cast<int>(icon.width), static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
        // A size of zero or less keeps the picture at full size. Any other size scales to a square
        // of `size` by `size`, whatever the aspect ratio.
        if (size <= 0)
            return full;
        return GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_scale_simple(full.get(), size, size, GDK_INTERP_BILINEAR));
    }

    // A theme icon name wins over pixels, which are scaled to 16 by 16. Null, when neither gives
    // an image, makes build_item fall back to a plain label.
    GtkWidget* icon_image(const MenuIcon& icon)
    {
        if (!icon.name.empty())
            return gtk_image_new_from_icon_name(icon.name.c_str(), GTK_ICON_SIZE_MENU);
        auto const picture = pixbuf(icon.image, 16);
        return picture ? gtk_image_new_from_pixbuf(picture.get()) : nullptr;
    }

    // Connected to the popup's "destroy", so m_popup is cleared whenever the menu goes, whoever
    // destroys it.
    void forget_popup(GtkWidget*, gpointer slot) { *static_cast<GtkWidget**>(slot) = nullptr; }

    // A key the focus left unhandled, which GtkWindow's own handler is about to hand to the
    // focus again.
    struct ReturnedKey {
        GdkWindow* window;
        guint32 time;
        guint keyval;
        guint16 keycode;
        guint state;

        // All five fields must match. The same key pressed again later differs at least in time,
        // so it is not mistaken for the returned one.
        bool is(const GdkEventKey& event) const
        {
            return event.window == window && event.time == time && event.keyval == keyval
                && event.hardware_keycode == keycode && event.state == state;
        }
    };

    // Key of the slot on the toplevel that window_key_press fills and webview_key_press reads.
    constexpr char returned_key_data[] = "qdx-returned-key";

    // Before GtkWindow's own handler, which would try the accelerators first.
    gboolean window_key_press(GtkWidget* widget, GdkEventKey* event, gpointer data)
    {
        // The slot page_keys_first attached to this window.
        auto& returned = *static_cast<std::optional<ReturnedKey>*>(data);
        // Cleared first, so a key recorded for an earlier press can never match this one.
        returned.reset();
        auto* window = GTK_WINDOW(widget);
        // The focused widget gets the key before the accelerators and mnemonics; either one
        // claiming it ends the press.
        if (gtk_window_propagate_key_event(window, event) || gtk_window_activate_key(window, event))
            return TRUE;
        // Left to GtkWindow's handler and the window's other handlers (the menu bar's F10, key
        // bindings), which try the accelerators again, harmlessly, and the focus again.
        returned = ReturnedKey { event->window, event->time, event->keyval, event->hardware_keycode, event->state };
        return FALSE;
    }

    gboolean webview_key_press(GtkWidget* widget, GdkEventKey* event, gpointer)
    {
        // The slot is found through the toplevel. A view in a window without page_keys_first finds
        // none and lets every key through.
        auto* returned = static_cast<std::optional<ReturnedKey>*>(
            g_object_get_data(G_OBJECT(gtk_widget_get_toplevel(widget)), returned_key_data));
        if (!returned || !*returned || !(*returned)->is(*event))
            return FALSE;
        // The page has had this key and left it: stop here, before WebKit sends it again.
        returned->reset();
        return TRUE;
    }

    // GTK wants an event that asked for the menu: one from the pointer over `window`, now (a
    // timestamp of an older event fails the X pointer grab once anything grabbed since). On
    // Wayland the grab's serial is the seat's last press or key, which GDK keeps itself.
    GHandle<GdkEvent, gdk_event_free> trigger_event(GdkWindow* window, GdkDevice* pointer)
    {
        // A synthetic press with no button, stamped with the current time so a pointer grab made
        // with it is not older than grabs made since.
        GHandle<GdkEvent, gdk_event_free> event(gdk_event_new(GDK_BUTTON_PRESS));
        // Referenced because freeing the event drops a reference to its window.
        event->button.window = GDK_WINDOW(g_object_ref(window));
        event->button.send_event = FALSE;
        event->button.time = GDK_CURRENT_TIME;
        event->button.button = 0;
        if (pointer)
            gdk_event_set_device(event.get(), pointer);
        return event;
    }

    // Depth-first; the first web view in child order wins.
    GtkWidget* find_web_view(GtkWidget* widget)
    {
        if (WEBKIT_IS_WEB_VIEW(widget))
            return widget;
        if (!GTK_IS_CONTAINER(widget))
            return nullptr;
        GListHandle const children(gtk_container_get_children(GTK_CONTAINER(widget)));
        GtkWidget* found = nullptr;
        for (GList* child = children.get(); child && !found; child = child->next)
            found = find_web_view(GTK_WIDGET(child->data));
        return found;
    }

}

GtkMenus::GtkMenus(std::function<void(std::function<void()>)> post)
    : m_post(std::move(post))
{
}

GtkMenus::~GtkMenus()
{
    *m_alive = false;
    if (m_popup)
        gtk_widget_destroy(m_popup);
}

void GtkMenus::report_activation(WindowId id, std::uint32_t handle)
{
    // The lambda keeps its own copy of `alive`, which outlives this object, and reads m_handler
    // when it runs, so a handler set after posting is still used.
    m_post([this, alive = m_alive, id, handle] {
        if (*alive && m_handler)
            m_handler(id, handle);
    });
}

GtkWidget* GtkMenus::build_item(WindowId id, const MenuItemSnapshot& snapshot, GtkAccelGroup* accelerators)
{
    using Kind = MenuItemSnapshot::Kind;
    // Null tells the callers to skip the item.
    if (snapshot.kind == Kind::Unsupported)
        return nullptr;
    if (snapshot.kind == Kind::Separator)
        return gtk_separator_menu_item_new();

    GtkWidget* item = nullptr;
    if (snapshot.kind == Kind::Check) {
        item = gtk_check_menu_item_new_with_label(snapshot.text.c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), snapshot.checked);
    } else if (GtkWidget* image = snapshot.icon ? icon_image(*snapshot.icon) : nullptr) {
        item = gtk_menu_item_new();
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        GtkWidget* label = gtk_accel_label_new(snapshot.text.c_str());
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
        gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
        gtk_box_pack_end(GTK_BOX(box), label, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(item), box);
    } else {
        item = gtk_menu_item_new_with_label(snapshot.text.c_str());
    }
    gtk_widget_set_sensitive(item, snapshot.enabled);

    // A submenu item gets no activate handler and no accelerator of its own; its children share
    // the same accel group.
    if (snapshot.kind == Kind::Submenu) {
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), build_menu(id, snapshot.children, accelerators));
        return item;
    }
    // Context menus pass no group, so their items get no shortcuts. A key name that GDK does not
    // know gives VoidSymbol or 0 and is skipped.
    if (accelerators && snapshot.accelerator) {
        guint const key = gdk_keyval_from_name(snapshot.accelerator->key.c_str());
        if (key != GDK_KEY_VoidSymbol && key != 0)
            gtk_widget_add_accelerator(
                item, "activate", accelerators, key, modifiers(*snapshot.accelerator), GTK_ACCEL_VISIBLE);
    }
    g_signal_connect_data(item, "activate", G_CALLBACK(activated), new Activation { this, id, snapshot.handle },
        delete_activation, GConnectFlags {});
    return item;
}

GtkWidget* GtkMenus::build_menu(WindowId id, const std::vector<MenuItemSnapshot>& items, GtkAccelGroup* accelerators)
{
    GtkWidget* menu = gtk_menu_new();
    // The menu takes the window's group so its items' shortcut labels and activation use it.
    if (accelerators)
        gtk_menu_set_accel_group(GTK_MENU(menu), accelerators);
    for (auto const& snapshot : items) {
        if (GtkWidget* item = build_item(id, snapshot, accelerators))
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    return menu;
}

void GtkMenus::set_window_menu(WindowId id, GtkWindow* window, GtkBox* box, std::optional<MenuSnapshot> menu)
{
    // Creates the window's entry on first use. The old bar is destroyed, and the old group removed
    // from the window it was added to, before anything new is made.
    auto& current = m_windows[id];
    if (current.bar)
        gtk_widget_destroy(current.bar);
    if (current.accelerators)
        gtk_window_remove_accel_group(current.window, current.accelerators.get());
    // Releases the old group. With no menu the window keeps an empty entry and no bar.
    current = {};
    if (!menu)
        return;

    current.window = window;
    current.accelerators = GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
    gtk_window_add_accel_group(window, current.accelerators.get());
    current.bar = gtk_menu_bar_new();
    for (auto const& snapshot : menu->items) {
        if (GtkWidget* item = build_item(id, snapshot, current.accelerators.get()))
            gtk_menu_shell_append(GTK_MENU_SHELL(current.bar), item);
    }
    gtk_box_pack_start(box, current.bar, FALSE, FALSE, 0);
    // Moved to the front so the bar sits above the web view, even when the content was packed
    // first.
    gtk_box_reorder_child(box, current.bar, 0);
    // The bar is made after the window may already be shown, so it must be shown itself.
    gtk_widget_show_all(current.bar);
}

void GtkMenus::popup(
    WindowId id, GtkWindow* window, GtkWidget* content, MenuSnapshot menu, std::optional<LogicalPosition> at)
{
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    // An unmapped window has nowhere to anchor a popup.
    if (!native || !gtk_widget_get_mapped(GTK_WIDGET(window))) {
        log::debug("a context menu for a window that is not shown was dropped");
        return;
    }
    // Destroying it fires forget_popup, and m_popup is set again just below.
    if (m_popup)
        gtk_widget_destroy(m_popup);
    m_popup = build_menu(id, menu.items, nullptr);
    m_popup_window = id;
    g_signal_connect(m_popup, "destroy", G_CALLBACK(forget_popup), &m_popup);
    m_popup_placed = false;
    // The place is final when the window system has given it (on Wayland, the compositor).
    g_signal_connect(m_popup, "popped-up",
        G_CALLBACK(+[](GtkMenu*, gpointer, gpointer, gboolean, gboolean, gpointer placed) {
            *static_cast<bool*>(placed) = true;
        }),
        &m_popup_placed);
    // Attaching ties the menu to the window's screen and destroys it with the window.
    gtk_menu_attach_to_widget(GTK_MENU(m_popup), GTK_WIDGET(window), nullptr);
    gtk_widget_show_all(m_popup);

    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window)));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    // Points are in the coordinates of the toplevel's GdkWindow; the content sits under the
    // menu bar (and, with client-side decorations, inside the window's frame). Until the content
    // is realized, where it sits is unknown: the middle of the window stands in for it.
    bool const content_placed = content && gtk_widget_get_realized(content);
    // Rounds a content point and moves it into toplevel coordinates: (10.6, 3.2) becomes (11, 3)
    // plus the content's offset, such as the bar's height.
    auto const in_window = [&](double x, double y) {
        int window_x = static_cast<int>(std::lround(x));
        int window_y = static_cast<int>(std::lround(y));
        gtk_widget_translate_coordinates(content, GTK_WIDGET(window), window_x, window_y, &window_x, &window_y);
        return GdkRectangle { window_x, window_y, 1, 1 };
    };
    // A window allocated at 800 by 600 with unrealized content gives the 1 by 1 rectangle at (400,
    // 300).
    auto const middle = [&] {
        if (content_placed)
            return in_window(gtk_widget_get_allocated_width(content) / 2.0, gtk_widget_get_allocated_height(content) / 2.0);
        return GdkRectangle { gtk_widget_get_allocated_width(GTK_WIDGET(window)) / 2,
            gtk_widget_get_allocated_height(GTK_WIDGET(window)) / 2, 1, 1 };
    };
    GdkRectangle point {};
    GdkGravity point_anchor = GDK_GRAVITY_NORTH_WEST;
    GdkGravity menu_anchor = GDK_GRAVITY_NORTH_WEST;
    // A point is honoured only when the content is realized; otherwise the menu is centred on the
    // middle.
    if (at && content_placed) {
        point = in_window(at->x, at->y);
    } else if (at) {
        log::debug("a context menu asked at a point of content not yet realized is centred on the window");
        point = middle();
        menu_anchor = GDK_GRAVITY_CENTER;
    } else {
        GdkWindow* under = pointer ? gdk_device_get_window_at_position(pointer, nullptr, nullptr) : nullptr;
        // The pointer counts only when the window under it belongs to this toplevel.
        if (under && gdk_window_get_toplevel(under) == native) {
            gdk_window_get_device_position(native, pointer, &point.x, &point.y, nullptr);
            point.width = point.height = 1;
            // Just off the pointer, as GTK places its own: a release there picks no item.
            point_anchor = GDK_GRAVITY_SOUTH_EAST;
        } else {
            // No pointer over the window (a key asked, or the pointer left): the middle of the
            // content, where the user is looking.
            point = middle();
            menu_anchor = GDK_GRAVITY_CENTER;
        }
    }
    auto const trigger = trigger_event(native, pointer);
    gtk_menu_popup_at_rect(GTK_MENU(m_popup), native, &point, point_anchor, menu_anchor, trigger.get());
}

// Another window's popup is left open. Destroying it clears m_popup through forget_popup.
void GtkMenus::close_popup(WindowId id)
{
    if (m_popup && m_popup_window == id)
        gtk_widget_destroy(m_popup);
}

GtkWidget* GtkMenus::shown_popup() const
{
    // Null until the window system has placed the menu, and again once it is unmapped or
    // destroyed.
    return m_popup && m_popup_placed && gtk_widget_get_mapped(m_popup) ? m_popup : nullptr;
}

void GtkMenus::page_keys_first(GtkWindow* window)
{
    // The slot belongs to the window: its destroy notify frees the slot when the data goes with
    // the window.
    auto* returned = new std::optional<ReturnedKey>();
    g_object_set_data_full(G_OBJECT(window), returned_key_data, returned,
        [](gpointer data) { delete static_cast<std::optional<ReturnedKey>*>(data); });
    // Connected before GtkWindow's class handler, which runs last for this signal, so this handler
    // sees each key first.
    g_signal_connect(window, "key-press-event", G_CALLBACK(window_key_press), returned);
}

// Needs no data: the slot is found through the view's toplevel when a key arrives.
void GtkMenus::watch_webview_keys(GtkWidget* view)
{
    g_signal_connect(view, "key-press-event", G_CALLBACK(webview_key_press), nullptr);
}

void GtkMenus::forget_window(WindowId id)
{
    // Only forgets the record. The bar goes with the window, and the group's reference is released
    // here.
    m_windows.erase(id);
}

GtkWidget* GtkMenus::menu_bar(WindowId id) const
{
    auto const found = m_windows.find(id);
    return found == m_windows.end() ? nullptr : found->second.bar;
}

void GtkMenus::editing_command(GtkWindow* window, EditingCommand command)
{
    GtkWidget* focus = gtk_window_get_focus(window);
    // A focused GTK entry takes the command directly; it has no undo or redo, so those do nothing.
    if (focus && GTK_IS_EDITABLE(focus)) {
        auto* editable = GTK_EDITABLE(focus);
        switch (command) {
        case EditingCommand::Cut:
            gtk_editable_cut_clipboard(editable);
            return;
        case EditingCommand::Copy:
            gtk_editable_copy_clipboard(editable);
            return;
        case EditingCommand::Paste:
            gtk_editable_paste_clipboard(editable);
            return;
        case EditingCommand::SelectAll:
            gtk_editable_select_region(editable, 0, -1);
            return;
        case EditingCommand::Undo:
        case EditingCommand::Redo:
            return;
        }
    }
    // Otherwise the focused web view, or failing that the first one in the window, gets the
    // editing command.
    GtkWidget* view = focus && WEBKIT_IS_WEB_VIEW(focus) ? focus : find_web_view(GTK_WIDGET(window));
    if (!view)
        return;
    char const* name = nullptr;
    switch (command) {
    case EditingCommand::Undo:
        name = WEBKIT_EDITING_COMMAND_UNDO;
        break;
    case EditingCommand::Redo:
        name = WEBKIT_EDITING_COMMAND_REDO;
        break;
    case EditingCommand::Cut:
        name = WEBKIT_EDITING_COMMAND_CUT;
        break;
    case EditingCommand::Copy:
        name = WEBKIT_EDITING_COMMAND_COPY;
        break;
    case EditingCommand::Paste:
        name = WEBKIT_EDITING_COMMAND_PASTE;
        break;
    case EditingCommand::SelectAll:
        name = WEBKIT_EDITING_COMMAND_SELECT_ALL;
        break;
    }
    webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(view), name);
}

void GtkMenus::show_about_dialog(
    GtkWindow* parent, const AboutDialog& about, std::function<void(GtkWindow*, const std::string&)> open_link)
{
    GtkWidget* dialog = gtk_about_dialog_new();
    auto* about_dialog = GTK_ABOUT_DIALOG(dialog);
    if (about.name)
        gtk_about_dialog_set_program_name(about_dialog, about.name->c_str());
    if (about.version)
        gtk_about_dialog_set_version(about_dialog, about.version->c_str());
    if (!about.authors.empty()) {
        // GTK wants a null-terminated array; the pointers stay valid while `about` lives, for the
        // length of the call.
        std::vector<char const*> authors;
        for (auto const& author : about.authors)
            authors.push_back(author.c_str());
        authors.push_back(nullptr);
        gtk_about_dialog_set_authors(about_dialog, authors.data());
    }
    if (about.comments)
        gtk_about_dialog_set_comments(about_dialog, about.comments->c_str());
    if (about.copyright)
        gtk_about_dialog_set_copyright(about_dialog, about.copyright->c_str());
    if (about.license)
        gtk_about_dialog_set_license(about_dialog, about.license->c_str());
    if (about.website)
        gtk_about_dialog_set_website(about_dialog, about.website->c_str());
    if (about.website_label)
        gtk_about_dialog_set_website_label(about_dialog, about.website_label->c_str());
    if (about.credits) {
        // All credits go in one section, as one entry.
        char const* credits[] = { about.credits->c_str(), nullptr };
        gtk_about_dialog_add_credit_section(about_dialog, "Credits", credits);
    }
    if (about.icon) {
        // Size 0 keeps the logo at its full size.
        if (auto const logo = pixbuf(about.icon->image, 0))
            gtk_about_dialog_set_logo(about_dialog, logo.get());
    }
    if (parent)
        gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
    // Handled here whatever the link: GTK's own handler would open mailto:, file: and the rest.
    using LinkOpener = std::function<void(GtkWindow*, const std::string&)>;
    // The opener lives on the heap for the closure and is freed with it. Returning TRUE stops
    // GTK's own handler for every link, refused ones too.
    g_signal_connect_data(dialog, "activate-link",
        G_CALLBACK(+[](GtkAboutDialog* shown, gchar* uri, gpointer data) -> gboolean {
            if (auto const link = uri ? web_link(uri) : std::nullopt)
                (*static_cast<LinkOpener*>(data))(GTK_WINDOW(shown), *link);
            else
                log::debug(std::string("refused a link of the about dialog: ") + (uri ? uri : ""));
            return TRUE;
        }),
        new LinkOpener(std::move(open_link)), [](gpointer data, GClosure*) { delete static_cast<LinkOpener*>(data); },
        G_CONNECT_DEFAULT);
    // Any response, closing included, destroys the dialog; nothing waits for it.
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
}

}
