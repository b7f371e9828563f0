// GatewayStandIn: the QDX WA Gateway as the program tests and the start-up measurement play it,
// on the loopback server. "/login" is the login page, whose script fetches "/loaded" once the
// window's load event has fired (answered 204); anything else the page asks for is answered 404.
// Every request is recorded (method, path, headers, arrival time), so a test or a measurement can
// see what the program asked for and when its page finished loading.
#pragma once

#include "loopback/loopback_server.hpp"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace qdx::test {

using loopback::Clock;

inline constexpr std::string_view login_page = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>QDX WA Gateway</title></head>
<body><h1>Sign in</h1>
<script>
window.addEventListener("load", () => { fetch("/loaded", { cache: "no-store" }); });
</script>
</body></html>
)";

// A login page listening to the deep-link event with target Any. It reports that it listens with
// a request for "/listening", and every payload it receives with a request for "/deep-link/"
// followed by the payload's JSON text, URI-component encoded (`deep_link_report_path`).
inline constexpr std::string_view listening_page = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>QDX WA Gateway</title></head>
<body><h1>Sign in</h1>
<script>
window.addEventListener("load", () => { fetch("/loaded", { cache: "no-store" }); });
const internals = window.__CORVANE_INTERNALS__;
const handler = internals.transformCallback((event) => {
  fetch("/deep-link/" + encodeURIComponent(JSON.stringify(event.payload)), { cache: "no-store" });
});
internals.invoke("plugin:event|listen", { event: "deep-link://new-url", target: { kind: "Any" }, handler })
  .then(() => fetch("/listening", { cache: "no-store" }),
        (error) => fetch("/listen-failed/" + encodeURIComponent(String(error)), { cache: "no-store" }));
</script>
</body></html>
)";

// What encodeURIComponent makes of `text`.
inline std::string encode_uri_component(std::string_view text)
{
    std::string encoded;
    for (unsigned char const c : text) {
        if (std::isalnum(c) || std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
            encoded.push_back(static_cast<char>(c));
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            encoded += escape;
        }
    }
    return encoded;
}

// The path the listening page requests for an event with `payload` (its JSON text).
inline std::string deep_link_report_path(std::string_view payload) { return "/deep-link/" + encode_uri_component(payload); }

class GatewayStandIn : public loopback::Server {
public:
    // Serves `page` as the login page on 127.0.0.1:`port`.
    explicit GatewayStandIn(std::uint16_t port, std::string page = std::string(login_page))
        : loopback::Server(
            [page = std::move(page)](const loopback::Request& request) {
                if (request.path == "/login")
                    return loopback::Response(page);
                if (request.path == "/loaded") {
                    loopback::Response loaded;
                    loaded.content_type.clear();
                    loaded.status = 204;
                    return loaded;
                }
                return loopback::not_found();
            },
            { .port = port, .record = true })
    {
    }
};

}
