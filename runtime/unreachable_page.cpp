/*
 * Computes the growing delay between automatic reload attempts, and builds the static HTML page
 * shown while an address cannot be reached. unreachable_page() passes every text it is given
 * through escape_html() before placing it in the page. It also trims the reason so that the
 * sentence the reason closes ends with exactly one full stop.
 */
#include "runtime/unreachable_page.hpp"

#include <algorithm>

namespace corvane::runtime {

// m_attempts stops at 6, so it cannot overflow however long the failures last; attempt 5 gives
// 2000 ms × 32 = 64000 ms, which is capped at 60000 ms.
std::chrono::milliseconds RetrySchedule::next()
{
    // 2 s, 4 s, 8 s, 16 s, 32 s, then 60 s from the sixth attempt on.
    unsigned const doublings = std::min(m_attempts, 5u);
    if (m_attempts < 6)
        ++m_attempts;
    return std::min(first_delay * (1 << doublings), longest_delay);
}

// Each character becomes at most one entity, so reserving the input size is a lower bound;
// escaping both quote kinds lets the result stand inside a quoted attribute as well as in text.
std::string escape_html(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (char const c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&#39;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

std::string unreachable_page(std::string_view product, std::string_view url, std::string_view reason)
{
    std::string const name = escape_html(product);
    std::string const address = escape_html(url);
    // The sentence ends with its own full stop.
    while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ' || reason.back() == '\n'))
        reason.remove_suffix(1);
    // A reason of "timed out.\n" is cut to "timed out" and ends the sentence as "could not be
    // reached: timed out."; the escaped address is both the sentence's text and the Retry link's
    // href.
    std::string page = R"(<!doctype html>
<html><head><meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'">
<title>)" + name + R"(</title>
<style>
body { font-family: sans-serif; margin: 0; display: flex; align-items: center; justify-content: center; min-height: 100vh; color: #222; background: #f6f6f6; }
main { max-width: 34em; padding: 2em; }
h1 { font-size: 1.6em; font-weight: 600; margin: 0 0 .6em; }
p { line-height: 1.5; overflow-wrap: anywhere; }
a.retry { display: inline-block; margin-top: 1em; padding: .5em 1.4em; border-radius: 4px; background: #2a6fdb; color: #fff; text-decoration: none; }
@media (prefers-color-scheme: dark) { body { color: #eee; background: #222; } }
</style></head>
<body><main>
<h1>)" + name + R"(</h1>
<p id="failure">The page at )" + address + " could not be reached: " + escape_html(reason) + R"(.</p>
<p>It is tried again automatically.</p>
<a class="retry" id="retry" href=")" + address + R"(">Retry</a>
</main></body></html>
)";
    return page;
}

}
