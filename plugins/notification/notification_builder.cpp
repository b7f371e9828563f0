// Building and posting one notification.
#include "plugins/notification/notification_builder.hpp"

#include "base/log.hpp"
#include "core/app_manager.hpp"
#include "plugins/notification/application_identity.hpp"
#include "plugins/notification/notification_icon.hpp"
#include "plugins/path/base_directory.hpp"
#include "runtime/runtime_context.hpp"

#include <memory>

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
    // Posting only queues the notification, so it is handed over right here rather than from a
    // task of its own: a page that has its answer knows its notification is on the way.
    post(platform_notification());
}

void NotificationBuilder::post(PlatformNotification notification) const
{
    (void)register_application_identity(m_app.manager().config().identifier);
    // A click on a notification that opens nothing brings the window back. The runtime may be
    // gone by the time the user clicks; then the click does nothing.
    std::weak_ptr<corvane::runtime::RuntimeContext> runtime = m_app.runtime().context();
    auto sent = m_app.runtime().run_on_main_thread([notification = std::move(notification), runtime]() mutable {
        auto const context = runtime.lock();
        if (!context)
            return;
        context->platform().notifications().show_notification(std::move(notification),
            [runtime](const std::string& token) {
                if (auto const alive = runtime.lock())
                    alive->present(token);
            });
    });
    if (!sent)
        corvane::log::debug("dropped a notification: " + sent.error().text());
}

}
