// Building and posting one notification.
#include "plugins/notification/notification_builder.hpp"

#include "core/app_manager.hpp"
#include "plugins/notification/application_identity.hpp"
#include "plugins/notification/notification_icon.hpp"
#include "plugins/path/base_directory.hpp"

namespace qdx::notification {

std::string automatic_icon(const corvane::Config& config) { return config.identifier; }

PlatformNotification NotificationBuilder::platform_notification() const
{
    auto const& config = m_app.manager().config();
    PlatformNotification notification;
    notification.identity = application_identity().value_or(config.identifier);
    notification.title = m_data.title ? m_data.title : config.product_name;
    notification.body = m_data.body;
    auto const shipped = corvane::plugins::path::resource_directory();
    notification.icon
        = notification_icon(m_data.icon, automatic_icon(config), shipped ? std::filesystem::path(*shipped) : std::filesystem::path());
    notification.sound = m_data.sound;
    return notification;
}

void NotificationBuilder::show() const
{
    // The notifier only queues the notification, so it is handed over right here rather than
    // from a task of its own: a page that has its answer knows its notification is on the way.
    post(platform_notification());
}

void NotificationBuilder::post(PlatformNotification notification) const
{
    (void)register_application_identity(m_app.manager().config().identifier);
    m_notifier->post(m_app, std::move(notification));
}

}
