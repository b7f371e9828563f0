// GatewayStandIn: the QDX WA Gateway as the program tests and the start-up measurement play it,
// on the loopback server. "/login" is the login page, whose script fetches "/loaded" once the
// window's load event has fired (answered 204); anything else the page asks for is answered 404.
// Every request is recorded (method, path, headers, arrival time), so a test or a measurement can
// see what the program asked for and when its page finished loading.
#pragma once

#include "loopback/loopback_server.hpp"

#include <cstdint>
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
