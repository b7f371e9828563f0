// X11ControlServer: how an end-to-end page asks the test to act on the X server at the right
// moment. The page fetches "<origin>/<action>?<name>=<value>&..." (a cross-origin GET, allowed
// to every origin); the handler runs on the server's own thread, one request at a time, does
// its X work there (through an X11Driver opened on that thread) and answers JSON. The page
// therefore goes on only once the action is done, and the application's main thread stays free
// to take part in it (a drag needs it to answer).
#pragma once

#include "base/json.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane::test {

class X11ControlServer {
public:
    using Query = std::map<std::string, std::string>;
    using Handler = std::function<Json(const std::string& action, const Query& query)>;

    // Starts serving on 127.0.0.1 and an ephemeral port; `handler` runs on the server thread.
    explicit X11ControlServer(Handler handler);
    ~X11ControlServer();
    X11ControlServer(const X11ControlServer&) = delete;
    X11ControlServer& operator=(const X11ControlServer&) = delete;

    bool ready() const { return m_port != 0; }
    // "http://127.0.0.1:<port>".
    std::string origin() const;
    // The actions asked for so far, in order.
    std::vector<std::string> actions() const;

private:
    void serve(const std::stop_token& stop);
    std::string answer(const std::string& request);

    Handler m_handler;
    int m_socket { -1 };
    std::uint16_t m_port { 0 };
    mutable std::mutex m_mutex;
    std::vector<std::string> m_actions;
    std::jthread m_thread;
};

}
