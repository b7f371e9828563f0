// SingleInstance: one running copy of the application per user session. A backend claims the
// application's identifier before the platform exists (and before the display is opened): a
// later launch hands its request to the process that holds it and ends there, and the first
// process keeps the claim, hands it to its platform (Platform::set_instance) and hears every
// request from then on. The platform reports them from the loop, this launch's own links first:
// Open as platform_event::Opened, Reopen as platform_event::Reopen. Links are reported as the
// texts they came as; which of them parse is for the application to decide. Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane::runtime {

// What a launch asks of the running instance.
struct InstanceRequest {
    enum class Kind {
        // Open these links (a launch with links, or this launch's own).
        Open,
        // A launch without links: the user wants the application back.
        Reopen,
    };
    Kind kind { Kind::Open };
    std::vector<std::string> urls;
    // For requests of other launches: the token or startup id that launch was given (empty
    // when none). Absent for this launch's own links.
    std::optional<std::string> activation_token;
};

class SingleInstance {
public:
    using RequestHandler = std::function<void(InstanceRequest request)>;

    virtual ~SingleInstance() = default;

    // Hands every request to `handler` from now on, first those that came before: the links
    // this process was started with, then what other launches sent meanwhile.
    virtual void deliver_to(RequestHandler handler) = 0;
};

}
