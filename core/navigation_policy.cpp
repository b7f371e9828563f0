// Where a web view's main frame may go, and what becomes of links that lead elsewhere.
#include "core/navigation_policy.hpp"

#include "core/app_manager.hpp"

#include <algorithm>
#include <cstdio>
#include <fmt/format.h>
#include <optional>

namespace corvane {

using runtime::NavigationDecision;
using runtime::NavigationKind;
using runtime::NavigationRequest;

namespace {

    // The origin of a URL as "scheme://host[:port]": the standard's tuple origin (a blob: URL has
    // the origin that made it), and for another scheme with a host (the application's own) its
    // scheme and host. Absent for every URL without a host (data:, about:, javascript:, mailto:),
    // so an opaque origin never matches another.
    std::optional<std::string> origin_of(const url::Url& url)
    {
        if (auto origin = url.origin(); origin != "null")
            return origin;
        if (!url.has_host() || url.scheme() == "blob")
            return std::nullopt;
        return url.scheme() + "://" + url.host();
    }

    // Pages report the empty document of a new frame with these.
    bool is_empty_document(const url::Url& url)
    {
        return url.scheme() == "about" && (url.pathname() == "blank" || url.pathname() == "srcdoc");
    }

    // One line per refusal; a long address is cut so that a page cannot flood the output.
    NavigationDecision refuse(const url::Url* url)
    {
        constexpr std::size_t shown_length = 200;
        std::string address = url ? url->href() : std::string("an address that does not parse");
        if (address.size() > shown_length)
            address = address.substr(0, shown_length) + "...";
        std::fputs(fmt::format("refused a navigation to {}: the window stays on the application's pages\n", address).c_str(),
            stderr);
        return NavigationDecision::Refuse;
    }

}

NavigationPolicy::NavigationPolicy(std::vector<std::string> origins, std::vector<ipc::RemoteUrlPattern> patterns)
    : m_origins(std::move(origins))
    , m_patterns(std::move(patterns))
{
}

bool NavigationPolicy::shows(const url::Url& url) const
{
    auto const origin = origin_of(url);
    if (!origin)
        return false;
    if (std::find(m_origins.begin(), m_origins.end(), *origin) != m_origins.end())
        return true;
    return std::any_of(m_patterns.begin(), m_patterns.end(), [&](const auto& pattern) { return pattern.test(url); });
}

NavigationDecision NavigationPolicy::decide(const NavigationRequest& request) const
{
    auto const url = url::Url::parse(request.url);
    if (!url)
        return refuse(nullptr);
    if (request.kind == NavigationKind::MainFrameResponse)
        return shows(*url) ? NavigationDecision::Allow : refuse(&*url);
    // This application opens no second window, not even for its own pages.
    if (shows(*url))
        return request.kind == NavigationKind::Frame ? NavigationDecision::Allow : refuse(&*url);

    auto const& scheme = url->scheme();
    bool const web_page = scheme == "http" || scheme == "https";
    // What the user asked for leaves through the desktop; a redirect was not asked for.
    if ((web_page || scheme == "mailto") && request.user_gesture && !request.redirect)
        return NavigationDecision::OpenExternally;
    // The engine does not say which frame is about to load: frames of the page may show other
    // sites, and the main frame is held when its response arrives, wherever redirects led it.
    if (request.kind == NavigationKind::Frame && (web_page || scheme == "blob" || is_empty_document(*url)))
        return NavigationDecision::Allow;
    return refuse(&*url);
}

NavigationPolicy navigation_policy(const AppManager& manager, const url::Url& start)
{
    std::vector<std::string> origins;
    auto const add = [&](const url::Url& url) {
        auto origin = origin_of(url);
        if (origin && std::find(origins.begin(), origins.end(), *origin) == origins.end())
            origins.push_back(std::move(*origin));
    };
    add(start);
    add(manager.app_url());
    for (auto const& origin : manager.config().app.security.navigation_origins)
        add(origin);

    std::vector<ipc::RemoteUrlPattern> patterns;
    manager.with_authority([&](const ipc::RuntimeAuthority& authority) {
        for (auto const& [key, entries] : authority.allowed_commands()) {
            for (auto const& entry : entries) {
                auto const* pattern = entry.context.remote_url();
                if (pattern && std::find(patterns.begin(), patterns.end(), *pattern) == patterns.end())
                    patterns.push_back(*pattern);
            }
        }
    });
    return NavigationPolicy(std::move(origins), std::move(patterns));
}

}
