// NavigationPolicy: where a web view's main frame may go. It stays on the pages it was made for:
// the origin of its own start page, the application's origin, the pages the grants name, and the
// origins the build adds for a sign-in flow (shown there, never granted). A link the user follows
// to any other web page or mail address goes to the desktop's default handler and the window
// stays where it is; anything else is refused with one line on standard error.
// Immutable once built; the web view's navigation handler asks it on the main thread.
#pragma once

#include "ipc/acl.hpp"
#include "runtime/webview_attributes.hpp"
#include "support/url/url.hpp"

#include <string>
#include <vector>

namespace corvane {

class AppManager;

class NavigationPolicy {
public:
    // `origins` are origins as "scheme://host[:port]"; `patterns` match whole page URLs.
    NavigationPolicy(std::vector<std::string> origins, std::vector<ipc::RemoteUrlPattern> patterns);

    runtime::NavigationDecision decide(const runtime::NavigationRequest& request) const;
    // Whether the main frame may show the page at `url`.
    bool shows(const url::Url& url) const;

private:
    std::vector<std::string> m_origins;
    std::vector<ipc::RemoteUrlPattern> m_patterns;
};

// The policy of a web view whose first page is `start`: that page's origin, the application's
// origin, the configured navigation origins and every remote pattern of the grants.
NavigationPolicy navigation_policy(const AppManager& manager, const url::Url& start);

}
