// X11ControlServer: how an end-to-end page asks the test to act on the X server at the right
// moment. The page fetches "<origin>/<action>?<name>=<value>&..." (a cross-origin GET, allowed
// to every origin; a preflight is answered 204 and is no action); the handler runs on the
// loopback server's own thread, one request at a time, does its X work there (through an
// X11Driver opened on that thread) and answers JSON. The page therefore goes on only once the
// action is done, and the application's main thread stays free to take part in it (a drag
// needs it to answer).
#pragma once

#include "base/json.hpp"
#include "loopback/loopback_server.hpp"

#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace corvane::test {

class X11ControlServer {
public:
    using Query = std::map<std::string, std::string>;
    using Handler = std::function<Json(const std::string& action, const Query& query)>;

    // Starts serving on 127.0.0.1 and an ephemeral port; `handler` runs on the server thread.
    explicit X11ControlServer(Handler handler)
        : m_server(
            [this, handler = std::move(handler)](const qdx::loopback::Request& request) {
                qdx::loopback::Response response;
                response.content_type = "application/json";
                response.headers.emplace_back("Access-Control-Allow-Origin", "*");
                if (request.method == "OPTIONS") {
                    response.status = 204;
                    return response;
                }
                auto const action = action_of(request);
                // Kept before the action runs: an action that ends the application (a close)
                // may end the test's run before its answer has left.
                {
                    std::lock_guard const lock(m_mutex);
                    m_actions.push_back(action);
                }
                Json result;
                try {
                    result = handler(action, request.query);
                } catch (const std::exception& error) {
                    result = Json { { "error", error.what() } };
                }
                response.body = result.dump();
                return response;
            })
    {
    }

    bool ready() const { return m_server.ready(); }
    // "http://127.0.0.1:<port>".
    std::string origin() const { return m_server.origin(); }
    // The actions asked for so far, in order.
    std::vector<std::string> actions() const
    {
        std::lock_guard const lock(m_mutex);
        return m_actions;
    }

private:
    // The path without its slash, percent-decoded.
    static std::string action_of(const qdx::loopback::Request& request)
    {
        return qdx::loopback::percent_decode(std::string_view(request.path).substr(request.path.empty() ? 0 : 1))
            .value_or(std::string());
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_actions;
    // Last: its thread, which reads the members above, stops first.
    qdx::loopback::Server m_server;
};

}
