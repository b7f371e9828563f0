// GenuineInput: whether the user just pressed a button or a key in a web view, as GTK delivered
// it from the window system. WebKit's own user-gesture flag cannot tell: every script the runtime
// evaluates in the page (answers on the message road, event deliveries) runs as a user gesture, so
// a page could make any of its actions look asked for. What a press allows (a download, a link
// opened outside the application) spends it. Main thread only.
#pragma once

#include <chrono>
#include <optional>

namespace corvane::runtime::gtk {

class GenuineInput {
public:
    // How long a press counts: the time a click takes to reach the page, its script to run, and
    // the request or response to come back.
    static constexpr auto lifetime = std::chrono::seconds(5);

    void pressed() { m_last = std::chrono::steady_clock::now(); }

    // Whether a press not yet spent happened within the lifetime.
    bool recent() const { return m_last && std::chrono::steady_clock::now() - *m_last <= lifetime; }

    // recent(), and the press is spent either way.
    bool spend()
    {
        bool const was_recent = recent();
        m_last.reset();
        return was_recent;
    }

private:
    std::optional<std::chrono::steady_clock::time_point> m_last;
};

}
