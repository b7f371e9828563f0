// What a web view does when the application's own page cannot be reached: it shows a page of
// ours in place of the engine's bare error page and tries again by itself. This file holds the
// backend-independent part: when to try again (`RetrySchedule`) and the page's text. A backend
// decides which failures count and drives the loads (the GTK one in runtime/gtk/gtk_platform.cpp).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace corvane::runtime {

// The delays between automatic attempts: a few seconds at first, doubling, at most a minute.
// Plain value, one per web view, main thread only.
class RetrySchedule {
public:
    static constexpr std::chrono::milliseconds first_delay { 2000 };
    static constexpr std::chrono::milliseconds longest_delay { 60000 };

    // The delay before the next attempt; each call moves the schedule on.
    std::chrono::milliseconds next();
    // Starts again from the first delay (the page loaded, or the network came back).
    void reset() { m_attempts = 0; }

private:
    unsigned m_attempts { 0 };
};

// The page shown while `url` cannot be reached: `product` as its heading, one sentence saying
// what failed with `reason`, and a Retry link back to `url`. Everything given is escaped; the
// page runs no script of its own and its content security policy allows none, nor any request.
std::string unreachable_page(std::string_view product, std::string_view url, std::string_view reason);

// `text` with the five characters that mean something in HTML text and attributes escaped.
std::string escape_html(std::string_view text);

}
