// GioNotifications: the GTK backend's notifications facet, through the freedesktop notification
// service (`org.freedesktop.Notifications` on the session bus), called with GIO's D-Bus. It is
// GIO, not GTK, so it needs no display and is a library of its own (corvane_gio_notifications);
// GtkPlatform hands out one as its notifications().
//
// show_notification() reaches the session bus and calls `Notify`, both asynchronously: their
// completions run in the main loop, which is the context that was current when they started.
// Nothing waits for the service, so a bus without a notification service, a service that never
// answers, or no session bus at all cost nothing but a line in the debug log. The bus connection
// is shared with the rest of the process (GIO keeps one per bus); it is told not to end the
// process when the bus goes away.
//
// The service is asked once for its capabilities (again when another process takes its name):
// one that reads the body as markup gets the body escaped, so the text shows as written. Every
// notification carries the "default" action, a click on it: the service's ActionInvoked signal
// for it opens the notification's URI in its default application, or, for one with nothing to
// open, calls the click handler given with the notification (with the activation token the
// service sent for the click, as services that implement ActivationToken do).
#pragma once

#include "runtime/notifications.hpp"

#include <functional>
#include <string>

namespace corvane::runtime::gtk {

class GioNotifications final : public Notifications {
public:
    // Main thread (one whose thread-default context is iterated): starts the D-Bus call.
    void show_notification(PlatformNotification notification, NotificationClicked on_click) override;

    // For tests: opens what a clicked notification names, in place of the default application.
    static void set_opener_for_tests(std::function<void(const std::string&)> open);
};

}
