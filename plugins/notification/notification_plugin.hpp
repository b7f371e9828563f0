// NotificationPlugin: the `notification` command family behind the page's `window.Notification`
// (its page script replaces the web interface in every page). There is no permission dialog on
// the desktop: permission is always granted and every notification goes to the platform's
// notifications facet at once. `notify` answers null as soon as the notification is handed over; delivery
// failures never reach the page. The end of every download the user saved is a notification too. The other commands the
// grants allow for this plugin have no handler here, so the dispatcher answers them as unknown commands.
#pragma once

#include "core/command_plugin.hpp"

#include <span>

namespace qdx::notification {

class NotificationPlugin final : public corvane::CommandPlugin {
public:
    NotificationPlugin();

    // The family's commands; the permission manifest is made from them too.
    static std::span<const corvane::CommandSpec> commands();

    // A download that ended is told to the user: finished (a click opens its folder) or failed
    // (and why).
    void on_run_event(const corvane::AppHandle& app, const corvane::runtime::RunEvent& event) override;

private:
    corvane::Result<corvane::PoolWork> notify(corvane::ipc::Invoke& invoke);
};

}
