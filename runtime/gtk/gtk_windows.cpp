// GtkPlatform's windows: creation with their attributes, the events GTK reports for them, their
// queries and setters, and the menu bar as window chrome (the inside of a window is the area
// under it).
#include "runtime/gtk/gtk_platform.hpp"

#include "runtime/gtk/g_handle.hpp"
#include "runtime/gtk/gtk_downloads.hpp"
#include "runtime/gtk/gtk_menu.hpp"
#include "runtime/gtk/gtk_platform_internal.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace corvane::runtime::gtk {

// Signal handlers of a window: static functions with its record as data.
struct GtkPlatform::WindowSignals {
    // Moved is queued only when the position differs from the last one seen, so the first
    // configure event always reports. The position is converted to physical pixels by the integer
    // scale, e.g. 100, 40 at scale 2 becomes 200, 80. Returning FALSE lets GTK handle the event as
    // well.
    static gboolean configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data)
    {
        auto* window = static_cast<GtkPlatform::Window*>(data);
        int const scale = gtk_widget_get_scale_factor(widget);
        GdkPoint const now { event->x, event->y };
        auto const last = std::exchange(window->last_position, now);
        if (!last || last->x != now.x || last->y != now.y)
            window->owner->queue_event(platform_event::Window { window->id, Moved { { now.x * scale, now.y * scale } } });
        return FALSE;
    }

    // Sizes come from allocations: a window that is mapped at its requested size without a
    // window manager (Xvfb) never gets a configure event.
    static void size_allocate(GtkWidget* widget, GdkRectangle*, gpointer data)
    {
        auto* window = static_cast<GtkPlatform::Window*>(data);
        int const scale = gtk_widget_get_scale_factor(widget);
        GdkPoint now {};
        gtk_window_get_size(GTK_WINDOW(widget), &now.x, &now.y);
        // Resized reports the inside, so the menu bar's height comes off the window's size, e.g.
        // 800 × 600 with a 30-pixel bar is 800 × 570, and 1600 × 1140 at scale 2. A negative
        // height clamps to 0.
        now.y -= window->owner->menu_bar_height(*window);
        auto const last = std::exchange(window->last_size, now);
        // Allocations repeat without any change in size; last_size drops those, while the first
        // allocation always reports.
        if (last && last->x == now.x && last->y == now.y)
            return;
        window->owner->queue_event(platform_event::Window { window->id,
            Resized { { static_cast<std::uint32_t>(std::max(now.x, 0) * scale), static_cast<std::uint32_t>(std::max(now.y, 0) * scale) } } });
    }

    // The window only goes when close_window destroys the widget, which then runs the destroy
    // handler below.
    static gboolean delete_event(GtkWidget*, GdkEvent*, gpointer data)
    {
        // The runtime decides whether the window goes; GTK must not destroy it by itself.
        auto* window = static_cast<GtkPlatform::Window*>(data);
        window->owner->queue_event(platform_event::Window { window->id, CloseButtonPressed {} });
        return TRUE;
    }

    static void destroy(GtkWidget* widget, gpointer data)
    {
        auto* window = static_cast<GtkPlatform::Window*>(data);
        // Disconnecting first keeps any signal emitted later in the teardown from reaching a
        // record that forget_window will release.
        g_signal_handlers_disconnect_by_data(widget, window);
        window->owner->m_menus->forget_window(window->id);
        window->owner->forget_window(window->id);
    }

    static gboolean focus_in(GtkWidget*, GdkEvent*, gpointer data)
    {
        auto* window = static_cast<GtkPlatform::Window*>(data);
        // A window that gains focus is no longer minimized. This clears the request that flag()
        // uses for Minimized where the display does not report it.
        window->minimize_requested = false;
        window->owner->queue_event(platform_event::Window { window->id, Focused { true } });
        return FALSE;
    }

    static gboolean focus_out(GtkWidget*, GdkEvent*, gpointer data)
    {
        auto* window = static_cast<GtkPlatform::Window*>(data);
        window->owner->queue_event(platform_event::Window { window->id, Focused { false } });
        return FALSE;
    }

    static void scale_changed(GtkWidget* widget, GParamSpec*, gpointer data)
    {
        auto* window = static_cast<GtkPlatform::Window*>(data);
        int const scale = gtk_widget_get_scale_factor(widget);
        // notify::scale-factor can fire without a change. last_scale, seeded in create_window,
        // filters those out so only real changes are reported.
        if (scale == window->last_scale)
            return;
        window->last_scale = scale;
        int width = 0;
        int height = 0;
        gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
        // The inside, as Resized and inner_size report it: the menu bar is chrome.
        height = std::max(height - window->owner->menu_bar_height(*window), 0);
        window->owner->queue_event(platform_event::Window { window->id,
            ScaleFactorChanged { static_cast<double>(scale),
                { static_cast<std::uint32_t>(std::max(width, 0) * scale), static_cast<std::uint32_t>(height * scale) } } });
    }
};

void GtkPlatform::forget_window(WindowId id)
{
    // Called from the window's "destroy" signal: its web views went with it. The records are
    // released from the loop, after GTK has finished destroying the widgets.
    for (auto& [webview_id, webview] : m_webviews) {
        // Only this window's web views are detached now: their signals, their downloads and their
        // retry timer. A pending retry therefore cannot fire into a record the posted task is
        // about to erase.
        if (webview->window == id) {
            g_signal_handlers_disconnect_by_data(webview->widget.get(), webview.get());
            g_signal_handlers_disconnect_by_data(webview->content_manager.get(), webview.get());
            m_downloads->forget_webview(webview->view());
            webview->cancel_retry();
        }
    }
    // The erase runs on a later turn of the loop. Destroyed is reported only once neither map
    // holds the window or its web views.
    post([this, id] {
        std::erase_if(m_webviews, [id](const auto& entry) { return entry.second->window == id; });
        m_windows.erase(id);
        report(platform_event::Window { id, Destroyed {} });
    });
}

Result<void> GtkPlatform::create_window(WindowId id, const WindowAttributes& attributes)
{
    auto record = std::make_unique<Window>();
    record->owner = this;
    record->id = id;
    record->widget = GObjectPtr<GtkWidget>::retain(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    GtkWidget* widget = record->widget.get();
    GtkWindow* window = GTK_WINDOW(widget);
    // An unknown parent destroys the new toplevel before failing. The record is never inserted, so
    // nothing is left behind.
    if (attributes.parent) {
        auto* parent = find_window(*attributes.parent);
        if (!parent) {
            gtk_widget_destroy(widget);
            return fail(RuntimeError::window_not_found());
        }
        gtk_window_set_transient_for(window, GTK_WINDOW(parent->widget.get()));
    }

    gtk_window_set_title(window, attributes.title.c_str());
    // The box is still empty here, so the default size is the inside. A menu bar added later
    // through set_window_menu grows the window by the bar's height.
    LogicalSize const size = attributes.inner_size.value_or(default_inner_size);
    gtk_window_set_default_size(window, static_cast<gint>(std::lround(size.width)), static_cast<gint>(std::lround(size.height)));
    // An explicit position wins over centring. With neither, placement is left to the window
    // manager.
    if (attributes.position)
        gtk_window_move(window, static_cast<gint>(std::lround(attributes.position->x)), static_cast<gint>(std::lround(attributes.position->y)));
    else if (attributes.center)
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(window, attributes.resizable);
    gtk_window_set_deletable(window, attributes.closable);
    gtk_window_set_decorated(window, attributes.decorations);
    gtk_window_set_keep_above(window, attributes.always_on_top);
    gtk_window_set_keep_below(window, attributes.always_on_bottom);
    gtk_window_set_focus_on_map(window, attributes.focus);
    // GTK has no setting for these, or none flag() reads back, so the record keeps them for flag()
    // and set_flag().
    record->maximizable = attributes.maximizable;
    record->minimizable = attributes.minimizable;
    record->content_protected = attributes.content_protected;
    record->always_on_bottom = attributes.always_on_bottom;
    record->visible_on_all_workspaces = attributes.visible_on_all_workspaces;
    record->forced_theme = attributes.theme;
    if (attributes.visible_on_all_workspaces)
        gtk_window_stick(window);
    if (attributes.maximized)
        gtk_window_maximize(window);
    if (attributes.fullscreen)
        gtk_window_fullscreen(window);

    // First of the window's key handlers: the page has a key before the menu's accelerators.
    GtkMenus::page_keys_first(window);
    // Every handler gets the record itself as data. Moving the unique_ptr into m_windows below
    // leaves that address unchanged.
    g_signal_connect(widget, "configure-event", G_CALLBACK(WindowSignals::configure), record.get());
    g_signal_connect(widget, "size-allocate", G_CALLBACK(WindowSignals::size_allocate), record.get());
    g_signal_connect(widget, "delete-event", G_CALLBACK(WindowSignals::delete_event), record.get());
    g_signal_connect(widget, "destroy", G_CALLBACK(WindowSignals::destroy), record.get());
    g_signal_connect(widget, "focus-in-event", G_CALLBACK(WindowSignals::focus_in), record.get());
    g_signal_connect(widget, "focus-out-event", G_CALLBACK(WindowSignals::focus_out), record.get());
    g_signal_connect(widget, "notify::scale-factor", G_CALLBACK(WindowSignals::scale_changed), record.get());
    // The vertical box holds the menu bar and the content. create_webview packs web views at its
    // end.
    record->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(widget), record->box);
    gtk_widget_show(record->box);

    // The record goes into the map first because the setters below find the window by id, and
    // would do nothing before it is inserted.
    m_windows.insert_or_assign(id, std::move(record));
    // A bound given in only one dimension leaves the other open: 0 for a missing minimum, G_MAXINT
    // for a missing maximum. For example, max_width 800 alone gives 800 × G_MAXINT.
    set_size_constraints(id,
        attributes.min_width || attributes.min_height
            ? std::optional(LogicalSize { attributes.min_width.value_or(0), attributes.min_height.value_or(0) })
            : std::nullopt,
        attributes.max_width || attributes.max_height
            ? std::optional(LogicalSize { attributes.max_width.value_or(G_MAXINT), attributes.max_height.value_or(G_MAXINT) })
            : std::nullopt);
    set_background_color(id, attributes.background_color);
    set_icon(id, attributes.icon);
    if (attributes.theme)
        apply_theme();
    // Showing comes last, so the window is mapped with its constraints, background, icon and theme
    // already applied.
    if (attributes.visible)
        gtk_widget_show(widget);
    // The record was moved into m_windows, so it is looked up again to finish setting it up.
    auto* created = find_window(id);
    created->last_scale = gtk_widget_get_scale_factor(widget);
    // This is the same order that theme() uses: the window's forced theme, then the application's,
    // then the system's.
    created->reported_theme = created->forced_theme.value_or(m_app_theme.value_or(system_theme()));
    return {};
}

void GtkPlatform::close_window(WindowId id)
{
    if (auto* window = find_window(id)) {
        // Any popup menu of the window is closed before the window goes. Destroying the widget
        // then runs WindowSignals::destroy, which forgets the window. An unknown id does nothing.
        m_menus->close_popup(id);
        gtk_widget_destroy(window->widget.get());
    }
}

Result<double> GtkPlatform::scale_factor(WindowId id) const
{
    auto* window = find_window(id);
    if (!window)
        return fail(no_window());
    // GTK's scale factor is an integer, so the result is always a whole number.
    return static_cast<double>(gtk_widget_get_scale_factor(window->widget.get()));
}

Result<LogicalSize> GtkPlatform::content_size(WindowId id) const
{
    auto* window = find_window(id);
    if (!window)
        return fail(no_window());
    int width = 0;
    int height = 0;
    gtk_window_get_size(GTK_WINDOW(window->widget.get()), &width, &height);
    // This is the inside, under the menu bar, in logical pixels, clamped at 0 when the bar is
    // taller than the window.
    height = std::max(height - menu_bar_height(*window), 0);
    return LogicalSize { static_cast<double>(width), static_cast<double>(height) };
}

Result<PhysicalSize> GtkPlatform::outer_size(WindowId id) const
{
    auto* window = find_window(id);
    if (!window)
        return fail(no_window());
    int const scale = gtk_widget_get_scale_factor(window->widget.get());
    GdkWindow* native = gtk_widget_get_window(window->widget.get());
    // Before realization there is no GdkWindow. The fallback is GTK's own size, without any frame
    // the window manager adds.
    if (!native) {
        int width = 0;
        int height = 0;
        gtk_window_get_size(GTK_WINDOW(window->widget.get()), &width, &height);
        return to_physical(LogicalSize { static_cast<double>(width), static_cast<double>(height) }, scale);
    }
    GdkRectangle frame {};
    // Frame extents include the window manager's decorations, so this is larger than the inside
    // once the window is realized.
    gdk_window_get_frame_extents(native, &frame);
    return to_physical(LogicalSize { static_cast<double>(frame.width), static_cast<double>(frame.height) }, scale);
}

Result<PhysicalPosition> GtkPlatform::inner_position(WindowId id) const
{
    auto* window = find_window(id);
    if (!window)
        return fail(no_window());
    int const scale = gtk_widget_get_scale_factor(window->widget.get());
    int x = 0;
    int y = 0;
    if (GdkWindow* native = gtk_widget_get_window(window->widget.get()))
        gdk_window_get_origin(native, &x, &y);
    else
        gtk_window_get_position(GTK_WINDOW(window->widget.get()), &x, &y);
    // This moves the origin below the menu bar, to the top of the inside. For example, origin 100,
    // 50 with a 30-pixel bar at scale 2 gives 200, 160.
    y += menu_bar_height(*window);
    return PhysicalPosition { x * scale, y * scale };
}

Result<PhysicalPosition> GtkPlatform::outer_position(WindowId id) const
{
    auto* window = find_window(id);
    if (!window)
        return fail(no_window());
    int const scale = gtk_widget_get_scale_factor(window->widget.get());
    int x = 0;
    int y = 0;
    // Unlike inner_position this uses GTK's own position, not the GdkWindow origin, and adds no
    // menu bar.
    gtk_window_get_position(GTK_WINDOW(window->widget.get()), &x, &y);
    return PhysicalPosition { x * scale, y * scale };
}

Result<std::string> GtkPlatform::title(WindowId id) const
{
    auto* window = find_window(id);
    if (!window)
        return fail(no_window());
    char const* title = gtk_window_get_title(GTK_WINDOW(window->widget.get()));
    return std::string(title ? title : "");
}

namespace {

    // Whether the window system tells us when a window is minimized: X11 does, Wayland does not.
    bool reports_minimized(GtkWidget* widget)
    {
#ifdef GDK_WINDOWING_WAYLAND
        // This is false on a Wayland display and true on any other. A build without Wayland
        // support always answers true.
        return !GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(widget));
#else
        (void)widget;
        return true;
#endif
    }

}

Result<bool> GtkPlatform::flag(WindowId id, WindowFlag flag) const
{
    auto* window = find_window(id);
    if (!window)
        return fail(no_window());
    GtkWidget* widget = window->widget.get();
    GdkWindow* native = gtk_widget_get_window(widget);
    // An unrealized window has no state, so every flag read from state reports false until the
    // window is realized.
    GdkWindowState const state = native ? gdk_window_get_state(native) : GdkWindowState {};
    switch (flag) {
    case WindowFlag::Fullscreen:
        return (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    case WindowFlag::Minimized:
        // Minimized is either the iconified state or, where the display does not report
        // minimizing, the last request made through set_flag. Focus or present_window clears that
        // request.
        return (state & GDK_WINDOW_STATE_ICONIFIED) != 0 || (window->minimize_requested && !reports_minimized(widget));
    case WindowFlag::Maximized:
        return gtk_window_is_maximized(GTK_WINDOW(widget)) != FALSE;
    case WindowFlag::Focused:
        return gtk_window_is_active(GTK_WINDOW(widget)) != FALSE;
    case WindowFlag::Decorated:
        return gtk_window_get_decorated(GTK_WINDOW(widget)) != FALSE;
    case WindowFlag::Resizable:
        return gtk_window_get_resizable(GTK_WINDOW(widget)) != FALSE;
    case WindowFlag::Maximizable:
        return window->maximizable;
    case WindowFlag::Minimizable:
        return window->minimizable;
    case WindowFlag::Closable:
        return gtk_window_get_deletable(GTK_WINDOW(widget)) != FALSE;
    case WindowFlag::Visible:
        // Shown and not minimized. On X11 GDK keeps the iconified state the window manager sets;
        // a Wayland compositor never tells a client it was minimized, so there a minimized
        // window still reads as visible.
        return gtk_widget_get_visible(widget) != FALSE && (state & GDK_WINDOW_STATE_ICONIFIED) == 0;
    case WindowFlag::Enabled:
        return gtk_widget_get_sensitive(widget) != FALSE;
    case WindowFlag::AlwaysOnTop:
        return (state & GDK_WINDOW_STATE_ABOVE) != 0;
    // This is read from the record, not from GDK's state, because set_flag keeps the record in
    // step with every change.
    case WindowFlag::AlwaysOnBottom:
        return window->always_on_bottom;
    case WindowFlag::VisibleOnAllWorkspaces:
        return window->visible_on_all_workspaces;
    case WindowFlag::ContentProtected:
        return window->content_protected;
    }
    // This is only reached with a value outside the enumeration.
    return false;
}

Result<Theme> GtkPlatform::theme(WindowId id) const
{
    auto* window = find_window(id);
    if (!window)
        return fail(no_window());
    // This is the same order used for reported_theme in create_window.
    if (window->forced_theme)
        return *window->forced_theme;
    return m_app_theme.value_or(system_theme());
}

void GtkPlatform::set_title(WindowId id, const std::string& title)
{
    if (auto* window = find_window(id))
        gtk_window_set_title(GTK_WINDOW(window->widget.get()), title.c_str());
}

void GtkPlatform::set_flag(WindowId id, WindowFlag flag, bool on)
{
    auto* window = find_window(id);
    if (!window)
        return;
    GtkWidget* widget = window->widget.get();
    GtkWindow* native = GTK_WINDOW(widget);
    switch (flag) {
    case WindowFlag::Fullscreen:
        on ? gtk_window_fullscreen(native) : gtk_window_unfullscreen(native);
        break;
    case WindowFlag::Minimized:
        // The request is recorded before iconifying, because flag() falls back on it where the
        // window system does not report the result.
        window->minimize_requested = on;
        on ? gtk_window_iconify(native) : gtk_window_deiconify(native);
        break;
    case WindowFlag::Maximized:
        on ? gtk_window_maximize(native) : gtk_window_unmaximize(native);
        break;
    case WindowFlag::Focused:
        // Focused set to false does nothing: only presenting the window is supported.
        if (on)
            gtk_window_present(native);
        break;
    case WindowFlag::Decorated:
        gtk_window_set_decorated(native, on);
        break;
    case WindowFlag::Resizable:
        gtk_window_set_resizable(native, on);
        break;
    case WindowFlag::Maximizable:
        window->maximizable = on;
        break;
    case WindowFlag::Minimizable:
        window->minimizable = on;
        break;
    case WindowFlag::Closable:
        gtk_window_set_deletable(native, on);
        break;
    case WindowFlag::Visible:
        // A window that hides takes its popup menu with it, as close_window does.
        if (!on)
            m_menus->close_popup(id);
        on ? gtk_widget_show(widget) : gtk_widget_hide(widget);
        break;
    case WindowFlag::Enabled:
        gtk_widget_set_sensitive(widget, on);
        break;
    case WindowFlag::AlwaysOnTop:
        gtk_window_set_keep_above(native, on);
        break;
    case WindowFlag::AlwaysOnBottom:
        window->always_on_bottom = on;
        gtk_window_set_keep_below(native, on);
        break;
    case WindowFlag::VisibleOnAllWorkspaces:
        window->visible_on_all_workspaces = on;
        on ? gtk_window_stick(native) : gtk_window_unstick(native);
        break;
    case WindowFlag::ContentProtected:
        // FIXME: X11 has no way to keep a window out of screen captures; the flag is only kept.
        window->content_protected = on;
        break;
    }
}

void GtkPlatform::present_window(WindowId id, const std::string& activation_token)
{
    auto* window = find_window(id);
    if (!window)
        return;
    GtkWidget* widget = window->widget.get();
    GdkDisplay* display = gtk_widget_get_display(widget);
    // Presenting un-minimizes, so a pending minimize request no longer counts for flag().
    window->minimize_requested = false;
    // As GtkApplication does with the token a launch forwards: the display keeps it, and the
    // next focus request of a window uses it (Wayland: xdg-activation's activate; X11: the
    // startup id's time stamp becomes the user time that _NET_ACTIVE_WINDOW carries).
    bool const token = !activation_token.empty() && g_utf8_validate(activation_token.c_str(), -1, nullptr);
#ifdef GDK_WINDOWING_WAYLAND
    if (token && GDK_IS_WAYLAND_DISPLAY(display))
        gdk_wayland_display_set_startup_notification_id(display, activation_token.c_str());
#endif
#ifdef GDK_WINDOWING_X11
    if (token && GDK_IS_X11_DISPLAY(display))
        gdk_x11_display_set_startup_notification_id(display, activation_token.c_str());
#endif
    // Wayland cannot un-minimize from the client side: the activation does that.
    gtk_window_deiconify(GTK_WINDOW(widget));
    // The token has to be set on the display before this call, which is the focus request that
    // uses it.
    gtk_window_present(GTK_WINDOW(widget));
#ifdef GDK_WINDOWING_X11
    // Ends the launcher's busy cursor for that launch.
    if (token && GDK_IS_X11_DISPLAY(display))
        gdk_display_notify_startup_complete(display, activation_token.c_str());
#endif
}

void GtkPlatform::set_inner_size(WindowId id, LogicalSize size)
{
    if (auto* window = find_window(id)) {
        // Both sides are at least 1, and the bar is added so the inside gets the asked size. For
        // example, 800 × 600 with a 30-pixel bar resizes the window to 800 × 630, and a width of 0
        // becomes 1.
        gtk_window_resize(GTK_WINDOW(window->widget.get()), std::max(1, static_cast<gint>(std::lround(size.width))),
            std::max(1, static_cast<gint>(std::lround(size.height))) + menu_bar_height(*window));
    }
}

void GtkPlatform::set_outer_position(WindowId id, LogicalPosition position)
{
    if (auto* window = find_window(id))
        gtk_window_move(GTK_WINDOW(window->widget.get()), static_cast<gint>(std::lround(position.x)), static_cast<gint>(std::lround(position.y)));
}

void GtkPlatform::set_size_constraints(WindowId id, std::optional<LogicalSize> min, std::optional<LogicalSize> max)
{
    auto* window = find_window(id);
    if (!window)
        return;
    // The inside bounds are stored so that apply_size_constraints can run again whenever the menu
    // bar's height changes.
    window->min_inner = min;
    window->max_inner = max;
    apply_size_constraints(*window);
}

void GtkPlatform::apply_size_constraints(const Window& window)
{
    auto const& min = window.min_inner;
    auto const& max = window.max_inner;
    int const bar = menu_bar_height(window);
    GdkGeometry geometry {};
    int hints = 0;
    // Values are rounded and clamped to 0 … G_MAXINT, so G_MAXINT plus the bar height still fits a
    // gint.
    auto const length = [](double value) { return static_cast<gint>(std::clamp(std::lround(value), 0l, static_cast<long>(G_MAXINT))); };
    if (min) {
        geometry.min_width = length(min->width);
        geometry.min_height = length(min->height + bar);
        hints |= GDK_HINT_MIN_SIZE;
    }
    if (max) {
        geometry.max_width = length(max->width);
        geometry.max_height = length(max->height + bar);
        hints |= GDK_HINT_MAX_SIZE;
    }
    // Only the flags set in hints are used, so a missing bound leaves that side unconstrained. A
    // null geometry widget applies the hints to the whole window.
    gtk_window_set_geometry_hints(GTK_WINDOW(window.widget.get()), nullptr, &geometry, static_cast<GdkWindowHints>(hints));
}

int GtkPlatform::menu_bar_height(const Window& window) const
{
    GtkWidget* bar = m_menus->menu_bar(window.id);
    // A missing or hidden bar takes no room.
    if (!bar || !gtk_widget_get_visible(bar))
        return 0;
    // A bar not laid out yet takes its natural height.
    if (gtk_widget_get_realized(bar)) {
        // A widget not yet laid out reports an allocation of 1, which is why the check is for more
        // than 1.
        if (int const allocated = gtk_widget_get_allocated_height(bar); allocated > 1)
            return allocated;
    }
    int natural = 0;
    gtk_widget_get_preferred_height(bar, nullptr, &natural);
    return natural;
}

void GtkPlatform::set_theme(WindowId id, std::optional<Theme> theme)
{
    if (auto* window = find_window(id)) {
        window->forced_theme = theme;
        // The theme is applied first so that report_theme_changes compares against what is now in
        // effect.
        apply_theme();
        report_theme_changes();
    }
}

void GtkPlatform::set_background_color(WindowId id, std::optional<Color> color)
{
    auto* window = find_window(id);
    if (!window)
        return;
    GtkStyleContext* style = gtk_widget_get_style_context(window->widget.get());
    // The previous provider is removed first so that providers never stack. Without a color the
    // window keeps the theme's background.
    if (window->background) {
        gtk_style_context_remove_provider(style, GTK_STYLE_PROVIDER(window->background.get()));
        window->background = {};
    }
    if (!color)
        return;
    window->background = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
    // Alpha goes from 0–255 to 0–1, e.g. 128 becomes "0.501961" through std::to_string.
    std::string const css = "window { background-color: rgba(" + std::to_string(color->red) + "," + std::to_string(color->green) + ","
        + std::to_string(color->blue) + "," + std::to_string(color->alpha / 255.0) + "); }";
    gtk_css_provider_load_from_data(window->background.get(), css.c_str(), -1, nullptr);
    gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(window->background.get()), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void GtkPlatform::set_icon(WindowId id, std::optional<RgbaImage> icon)
{
    auto* window = find_window(id);
    if (!window)
        return;
    // Empty icons and pixel data whose length is not width × height × 4 clear the icon instead.
    // For example, 16 × 16 needs 1024 bytes.
    if (!icon || icon->width == 0 || icon->height == 0
        || icon->rgba.size() != static_cast<std::size_t>(icon->width) * icon->height * 4) {
        gtk_window_set_icon(GTK_WINDOW(window->widget.get()), nullptr);
        return;
    }
    GBytesHandle const bytes(g_bytes_new(icon->rgba.data(), icon->rgba.size()));
    // The pixbuf is 8-bit RGB with alpha and a row stride of width × 4, with no padding between
    // rows.
    auto const pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
        static_cast<int>(icon->width), static_cast<int>(icon->height), static_cast<int>(icon->width * 4)));
    gtk_window_set_icon(GTK_WINDOW(window->widget.get()), pixbuf.get());
}

void GtkPlatform::set_window_menu(WindowId id, std::optional<MenuSnapshot> menu)
{
    auto* window = find_window(id);
    if (!window)
        return;
    // The bar's height is measured before and after the change, so the window is resized only by
    // the difference.
    int const before = menu_bar_height(*window);
    m_menus->set_window_menu(id, GTK_WINDOW(window->widget.get()), GTK_BOX(window->box), std::move(menu));
    int const after = menu_bar_height(*window);
    if (after == before)
        return;
    // The bar is chrome: the window grows or shrinks by it, so its inside keeps its size.
    apply_size_constraints(*window);
    GtkWindow* native = GTK_WINDOW(window->widget.get());
    // A maximized or fullscreen window keeps the size it is given, so only its inside changes.
    if (gtk_window_is_maximized(native) || flag(id, WindowFlag::Fullscreen).value_or(false))
        return;
    int width = 0;
    int height = 0;
    gtk_window_get_size(native, &width, &height);
    // The window grows or shrinks by the bar's change, e.g. 600 high with a bar going from 0 to 30
    // becomes 630. It is never less than 1.
    gtk_window_resize(native, width, std::max(1, height + after - before));
}

}
