// TimingPlatform: the GTK backend with a clock on the page-to-native traffic. It forwards every
// member unchanged but wraps the `ipc` scheme handler and the posted-message handler of each web
// view, so the arrival of every page call is written to the timeline before the bridge sees it:
// the same point at which the bare roads are timed; the moment each scheme answer comes back
// is written too. Main thread only, like the backend.
#pragma once

#include "bench/roundtrip/timeline.hpp"
#include "runtime/forwarding_platform.hpp"

#include <string>

namespace qdx::bench {

namespace runtime = corvane::runtime;
using corvane::Result;

class TimingPlatform final : public runtime::ForwardingPlatform {
public:
    TimingPlatform(runtime::Platform& inner, Timeline& timeline)
        : ForwardingPlatform(inner)
        , m_timeline(timeline)
    {
    }

    std::size_t preflights() const { return m_preflights; }

    Result<void> create_webview(runtime::WindowId window, runtime::WebviewId id, runtime::WebviewAttributes attributes) override
    {
        if (auto found = attributes.uri_scheme_handlers.find("ipc"); found != attributes.uri_scheme_handlers.end()) {
            found->second = [this, handler = std::move(found->second)](
                                runtime::SchemeRequest request, runtime::SchemeResponder responder) {
                // "scheme POST /plugin%3Aapp%7Cname": the command as the page encoded it.
                if (request.method == "OPTIONS") {
                    ++m_preflights;
                    handler(std::move(request), std::move(responder));
                    return;
                }
                m_timeline.arrived("scheme " + request.method + " " + request.uri.substr(0, 64));
                // The moment the bridge hands its answer back to the backend: what the native
                // side adds to a round trip.
                runtime::SchemeResponder timed([this, responder](std::optional<runtime::SchemeResponse> response) {
                    m_timeline.arrived("answered");
                    if (response)
                        responder.respond(std::move(*response));
                });
                handler(std::move(request), std::move(timed));
            };
        }
        if (attributes.ipc_handler) {
            attributes.ipc_handler = [this, handler = std::move(attributes.ipc_handler)](std::optional<std::string> text, std::string page_url) {
                // The page writes "cmd" first: the excerpt names the command.
                m_timeline.arrived("message " + (text ? text->substr(0, 64) : std::string()));
                handler(std::move(text), std::move(page_url));
            };
        }
        return ForwardingPlatform::create_webview(window, id, std::move(attributes));
    }

private:
    Timeline& m_timeline;
    std::size_t m_preflights { 0 };
};

}
