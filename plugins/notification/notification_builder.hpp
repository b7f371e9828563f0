// Notification: the plugin's managed state (the platform's Notifier), and NotificationBuilder,
// which turns one page request into a PlatformNotification and posts it. Any thread.
#pragma once

#include "base/config.hpp"
#include "core/app_handle.hpp"
#include "plugins/notification/notification_data.hpp"
#include "plugins/notification/notifier.hpp"

#include <memory>
#include <string>

namespace qdx::notification {

class Notification {
public:
    explicit Notification(std::shared_ptr<Notifier> notifier)
        : m_notifier(std::move(notifier))
    {
    }

    const std::shared_ptr<Notifier>& notifier() const { return m_notifier; }

private:
    std::shared_ptr<Notifier> m_notifier;
};

class NotificationBuilder {
public:
    NotificationBuilder(corvane::AppHandle app, std::shared_ptr<Notifier> notifier)
        : m_app(std::move(app))
        , m_notifier(std::move(notifier))
    {
    }

    NotificationData& data() { return m_data; }
    void set_data(NotificationData data) { m_data = std::move(data); }

    // What the platform is given for the current data.
    PlatformNotification platform_notification() const;
    // Registers the application identity (a second registration is ignored) and posts the
    // notification without waiting for the service.
    void show() const;
    // The same for a notification built by hand from platform_notification().
    void post(PlatformNotification notification) const;

private:
    corvane::AppHandle m_app;
    std::shared_ptr<Notifier> m_notifier;
    NotificationData m_data;
};

// The icon of a notification that names none (or one the service cannot show): the
// application's icon in the icon theme, which is installed under the application's identifier,
// the name of its desktop entry too.
std::string automatic_icon(const corvane::Config& config);

}
