// RecordingPlatform: a real backend (GTK here) with a window on the page-to-native traffic. It
// forwards every member unchanged, but wraps the `ipc` scheme handler and the posted-message
// handler of each web view it creates, so a test can tell which road a page call really took.
// Main thread only, like the backend it wraps; the records are read after the loop has ended.
#pragma once

#include "runtime/forwarding_platform.hpp"

#include <optional>
#include <string>
#include <vector>

namespace corvane::test {

struct PageTraffic {
    // "<method> <uri>" of every request the `ipc` scheme handler received.
    std::vector<std::string> scheme_requests;
    // Every text a page posted with window.ipc.postMessage.
    std::vector<std::string> posted_messages;
};

class RecordingPlatform final : public runtime::ForwardingPlatform {
public:
    explicit RecordingPlatform(runtime::Platform& inner)
        : ForwardingPlatform(inner)
    {
    }

    const PageTraffic& traffic() const { return m_traffic; }

    Result<void> create_webview(
        runtime::WindowId window, runtime::WebviewId id, runtime::WebviewAttributes attributes) override;

private:
    PageTraffic m_traffic;
};

inline Result<void> RecordingPlatform::create_webview(
    runtime::WindowId window, runtime::WebviewId id, runtime::WebviewAttributes attributes)
{
    if (auto found = attributes.uri_scheme_handlers.find("ipc"); found != attributes.uri_scheme_handlers.end()) {
        found->second = [this, handler = std::move(found->second)](
                            runtime::SchemeRequest request, runtime::SchemeResponder responder) {
            m_traffic.scheme_requests.push_back(request.method + " " + request.uri);
            handler(std::move(request), std::move(responder));
        };
    }
    if (attributes.ipc_handler) {
        attributes.ipc_handler
            = [this, handler = std::move(attributes.ipc_handler)](std::optional<std::string> text, std::string page_url) {
                  m_traffic.posted_messages.push_back(text ? *text : std::string("(not read)"));
                  handler(std::move(text), std::move(page_url));
              };
    }
    return ForwardingPlatform::create_webview(window, id, std::move(attributes));
}

}
