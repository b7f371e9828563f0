// The headless backend's notifications: the Notifications facet, recording what was shown; a
// test clicks them as the user would.
#include "runtime/headless/headless_platform.hpp"

#include <utility>

namespace corvane::runtime::headless {

void HeadlessPlatform::show_notification(PlatformNotification notification, NotificationClicked on_click)
{
    m_notifications.push_back({ std::move(notification), std::move(on_click) });
}

void HeadlessPlatform::click_notification(std::size_t index, std::string activation_token)
{
    post([this, index, activation_token = std::move(activation_token)] {
        if (index >= m_notifications.size())
            return;
        // A copy: the handler may show another notification.
        auto const record = m_notifications[index];
        if (record.notification.open_on_click)
            m_opened_externally.push_back(*record.notification.open_on_click);
        else if (record.on_click)
            record.on_click(activation_token);
    });
}

}
