// Files dragged onto a web view, as Enter, Over, Drop and Leave with the files' paths. GTK reports
// a leave before every drop, and the dragged paths arrive only after they were asked for: this
// state machine makes one clean sequence of them, and keeps the page's own drop handling out.
#include "runtime/gtk/gtk_platform.hpp"

#include "runtime/gtk/g_handle.hpp"
#include "runtime/gtk/gtk_platform_internal.hpp"

#include <gtk/gtk.h>

namespace corvane::runtime::gtk {

// Signal handlers of a drag: static functions with the web view's record as data.
struct GtkPlatform::DragSignals {
    // GTK reports drag coordinates in logical pixels, and the integer scale factor turns them into
    // physical ones: (10, 20) at scale 2 becomes (20, 40).
    static PhysicalPoint drag_position(GtkWidget* widget, gint x, gint y)
    {
        int const scale = gtk_widget_get_scale_factor(widget);
        return { static_cast<double>(x * scale), static_cast<double>(y * scale) };
    }

    // Uses the position already stored in the drag record, not one passed in. Only Enter and Drop
    // carry the paths; Over and Leave send an empty list. The event is queued on the owner rather
    // than delivered during the GTK signal.
    static void report_drag(GtkPlatform::Webview* webview, DragDropEvent::Kind kind, bool with_paths)
    {
        DragDropEvent event { kind, with_paths ? webview->drag.paths : std::vector<std::string> {}, webview->drag.position };
        webview->owner->queue_event(platform_event::WebviewDragDrop { webview->id, std::move(event) });
    }

    // The first motion of a drag asks for the uri list and defers Enter until the data arrives.
    // While that request is pending, motions report nothing; once entered, each motion reports
    // Over. Clearing `dropped` lets a later leave be reported again.
    static gboolean drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data)
    {
        auto* webview = static_cast<GtkPlatform::Webview*>(data);
        auto& drag = webview->drag;
        drag.position = drag_position(widget, x, y);
        drag.dropped = false;
        if (!drag.entered && !drag.want_enter) {
            drag.want_enter = true;
            gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
        } else if (drag.entered) {
            report_drag(webview, DragDropEvent::Kind::Over, false);
        }
        // Always offers a copy and claims the motion, so the drag is accepted anywhere over the
        // view.
        gdk_drag_status(context, GDK_ACTION_COPY, time);
        return TRUE;
    }

    static void drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
        guint, guint time, gpointer data)
    {
        auto* webview = static_cast<GtkPlatform::Webview*>(data);
        auto& drag = webview->drag;
        // Paths are rebuilt from scratch on each delivery, and URIs that name no local file are
        // skipped.
        drag.paths.clear();
        if (GStrvHandle const uris { gtk_selection_data_get_uris(selection) }) {
            for (gchar** uri = uris.get(); *uri; ++uri) {
                if (GCharHandle const path { g_filename_from_uri(*uri, nullptr, nullptr) })
                    drag.paths.emplace_back(path.get());
            }
        }
        // A drop that came before the first data both resolve here, in order: Enter, then Drop.
        if (drag.want_enter) {
            drag.want_enter = false;
            drag.entered = true;
            report_drag(webview, DragDropEvent::Kind::Enter, true);
        }
        if (drag.want_drop) {
            drag.want_drop = false;
            report_drag(webview, DragDropEvent::Kind::Drop, true);
            gtk_drag_finish(context, TRUE, FALSE, time);
            // The whole record is reset, then marked dropped, so the leave GTK sent just before
            // the drop finds `dropped` and reports nothing.
            drag = {};
            drag.dropped = true;
        }
        // The page's own drop handling stays out of it.
        g_signal_stop_emission_by_name(widget, "drag-data-received");
    }

    static gboolean drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data)
    {
        auto* webview = static_cast<GtkPlatform::Webview*>(data);
        auto& drag = webview->drag;
        drag.position = drag_position(widget, x, y);
        // Data already here: the drop is reported at once. Otherwise it waits for the requested
        // data, and drag_data_received reports it.
        if (drag.entered && !drag.want_enter) {
            report_drag(webview, DragDropEvent::Kind::Drop, true);
            gtk_drag_finish(context, TRUE, FALSE, time);
            drag = {};
            drag.dropped = true;
        } else {
            drag.want_drop = true;
            gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
        }
        return TRUE;
    }

    static void drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data)
    {
        auto* webview = static_cast<GtkPlatform::Webview*>(data);
        // A drop follows the leave within the same dispatch; decide once it had its chance.
        unsigned const generation = ++webview->drag.generation;
        GtkPlatform* platform = webview->owner;
        WebviewId const id = webview->id;
        // The record is looked up again by id because the web view may be gone when the task runs.
        // A leave is reported only for an entered drag that ended without a drop.
        platform->post([platform, id, generation] {
            auto* current = platform->find_webview(id);
            if (!current || current->drag.generation != generation || current->drag.dropped || !current->drag.entered)
                return;
            report_drag(current, DragDropEvent::Kind::Leave, false);
            current->drag = {};
        });
        g_signal_stop_emission_by_name(widget, "drag-leave");
    }
};

// Each handler gets the record's address as data, so the record must stay at that address as long
// as the widget can emit these signals.
void connect_drag(GtkPlatform::Webview& webview)
{
    GtkWidget* widget = webview.widget.get();
    g_signal_connect(widget, "drag-motion", G_CALLBACK(GtkPlatform::DragSignals::drag_motion), &webview);
    g_signal_connect(widget, "drag-data-received", G_CALLBACK(GtkPlatform::DragSignals::drag_data_received), &webview);
    g_signal_connect(widget, "drag-drop", G_CALLBACK(GtkPlatform::DragSignals::drag_drop), &webview);
    g_signal_connect(widget, "drag-leave", G_CALLBACK(GtkPlatform::DragSignals::drag_leave), &webview);
}

}
