// Notifier: where a notification leaves the application for the desktop's notification
// service. The plugin builds a PlatformNotification and hands it over; each platform supplies
// its own Notifier (GioNotifier on Linux, a recording one in tests). post() may be called from
// any thread and must return without waiting for the service: its failures are the notifier's
// to log, never the caller's. Title and body are plain text: a notifier that hands them to a
// service reading markup escapes them.
#pragma once

#include "core/app_handle.hpp"

#include <optional>
#include <string>

namespace qdx::notification {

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

class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void post(const corvane::AppHandle& app, PlatformNotification notification) = 0;
};

}
