// Notifications: where a notification leaves the application for the desktop's notification
// service. Reached through Platform::notifications(); main thread only, and show_notification()
// returns without waiting for the service: its failures are the backend's to log, never the
// caller's. Title and body are plain text: a backend that hands them to a service reading
// markup escapes them.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace corvane::runtime {

// A notification as the platform receives it.
struct PlatformNotification {
    // The application identity the process registered: the service's application name and the
    // desktop entry the desktop relates the notification to.
    std::string identity;
    std::optional<std::string> title;
    std::optional<std::string> body;
    // An icon name of the icon theme or a local file's path: the page's icon when the service can
    // show it, else the application's icon.
    std::string icon;
    std::optional<std::string> sound;
    // A URI to open in its default application when the user clicks the notification.
    std::optional<std::string> open_on_click {};

    bool operator==(const PlatformNotification&) const = default;
};

// What a click on a notification that opens nothing does (bring the application back), with the
// activation token the service sent for the click (empty when none). Called from the loop.
using NotificationClicked = std::function<void(const std::string& activation_token)>;

class Notifications {
public:
    virtual ~Notifications() = default;

    // Shows the notification; a click on it opens its URI in the default application, or, with
    // none to open, calls `on_click`.
    virtual void show_notification(PlatformNotification notification, NotificationClicked on_click) = 0;
};

}
