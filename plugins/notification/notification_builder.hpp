// NotificationBuilder: turns one page request into a PlatformNotification and posts it to the
// platform's notifications facet. Any thread.
#pragma once

#include "base/config.hpp"
#include "core/app_handle.hpp"
#include "plugins/notification/notification_data.hpp"
#include "runtime/notifications.hpp"

#include <string>

namespace qdx::notification {

using corvane::runtime::PlatformNotification;

class NotificationBuilder {
public:
    explicit NotificationBuilder(corvane::AppHandle app)
        : m_app(std::move(app))
    {
    }

    NotificationData& data() { return m_data; }
    void set_data(NotificationData data) { m_data = std::move(data); }

    // What the platform is given for the current data.
    PlatformNotification platform_notification() const;
    // Registers the application identity (a second registration is ignored) and hands the
    // notification to the platform on the main thread (at once when called there), without
    // waiting for the service. A click on it that opens nothing brings the application back.
    void show() const;
    // The same for a notification built by hand from platform_notification().
    void post(PlatformNotification notification) const;

private:
    corvane::AppHandle m_app;
    NotificationData m_data;
};

// The icon of a notification that names none (or one the service cannot show): the
// application's icon in the icon theme, which is installed under the application's identifier,
// the name of its desktop entry too.
std::string automatic_icon(const corvane::Config& config);

}
