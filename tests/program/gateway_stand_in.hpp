// GatewayStandIn: a loopback HTTP/1.1 server that plays the QDX WA Gateway for the real program.
// It serves a login page whose script fetches "/loaded" once the window's load event has fired,
// and records every request (method, path, headers, arrival time), so a test or a measurement
// can see what the program asked for and when its page finished loading. One request per
// connection; connections are multiplexed with poll() because WebKit opens spare connections
// that it may never use. Its thread starts in the constructor and is joined by the destructor;
// the recorded requests are guarded by a mutex and announced through a condition variable.
#pragma once

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qdx::test {

using Clock = std::chrono::steady_clock;

struct RecordedRequest {
    std::string method;
    std::string path;
    // Header names in lower case.
    std::map<std::string, std::string> headers;
    Clock::time_point arrived;

    // The value of a header named in lower case; empty when it was not sent.
    std::string header(const std::string& name) const
    {
        auto const found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
};

inline constexpr std::string_view login_page = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>QDX WA Gateway</title></head>
<body><h1>Sign in</h1>
<script>
window.addEventListener("load", () => { fetch("/loaded", { cache: "no-store" }); });
</script>
</body></html>
)";

class GatewayStandIn {
public:
    // Serves `page` as the login page.
    explicit GatewayStandIn(std::uint16_t port, std::string page = std::string(login_page))
        : m_page(std::move(page))
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_socket < 0)
            return;
        // A previous run's connections in TIME_WAIT must not keep the fixed port from binding.
        int const yes = 1;
        ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_socket, 32) != 0)
            return;
        m_ready = true;
        m_thread = std::jthread([this](std::stop_token stop) { serve(stop); });
    }
    ~GatewayStandIn()
    {
        m_thread.request_stop();
        if (m_thread.joinable())
            m_thread.join();
        if (m_socket >= 0)
            ::close(m_socket);
    }
    GatewayStandIn(const GatewayStandIn&) = delete;
    GatewayStandIn& operator=(const GatewayStandIn&) = delete;

    bool ready() const { return m_ready; }

    std::vector<RecordedRequest> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

    std::size_t count(std::string_view path) const
    {
        std::lock_guard lock(m_mutex);
        return count_locked(path);
    }

    // Waits until `path` has been requested at least `times` times; returns the last such
    // request, or nothing when the deadline passes first.
    std::optional<RecordedRequest> wait_for(std::string_view path, std::size_t times, Clock::duration timeout) const
    {
        std::unique_lock lock(m_mutex);
        if (!m_arrived.wait_for(lock, timeout, [&] { return count_locked(path) >= times; }))
            return std::nullopt;
        for (auto it = m_requests.rbegin(); it != m_requests.rend(); ++it) {
            if (it->path == path)
                return *it;
        }
        return std::nullopt;
    }

    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_requests.clear();
    }

private:
    struct Client {
        int socket;
        std::string request;
    };

    std::size_t count_locked(std::string_view path) const
    {
        return static_cast<std::size_t>(std::count_if(
            m_requests.begin(), m_requests.end(), [&](const auto& request) { return request.path == path; }));
    }

    void serve(const std::stop_token& stop)
    {
        std::vector<Client> clients;
        while (!stop.stop_requested()) {
            std::vector<pollfd> waiting { { m_socket, POLLIN, 0 } };
            for (auto const& client : clients)
                waiting.push_back({ client.socket, POLLIN, 0 });
            if (::poll(waiting.data(), waiting.size(), 50) <= 0)
                continue;
            if (waiting[0].revents & POLLIN) {
                int const client = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0)
                    clients.push_back({ client, {} });
            }
            for (std::size_t index = 1; index < waiting.size(); ++index) {
                if (!(waiting[index].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                auto& client = clients[index - 1];
                char buffer[4096];
                ssize_t const got = ::read(client.socket, buffer, sizeof buffer);
                if (got > 0)
                    client.request.append(buffer, static_cast<std::size_t>(got));
                bool const complete = client.request.find("\r\n\r\n") != std::string::npos;
                if (complete)
                    respond(client);
                if (got <= 0 || complete || client.request.size() > 65536) {
                    ::close(client.socket);
                    client.socket = -1;
                }
            }
            std::erase_if(clients, [](const Client& client) { return client.socket < 0; });
        }
        for (auto const& client : clients)
            ::close(client.socket);
    }

    static RecordedRequest parse(const std::string& text)
    {
        RecordedRequest request;
        request.arrived = Clock::now();
        auto const line_end = text.find("\r\n");
        auto const first_line = text.substr(0, line_end);
        auto const method_end = first_line.find(' ');
        auto const path_end = first_line.find(' ', method_end == std::string::npos ? 0 : method_end + 1);
        if (method_end != std::string::npos && path_end != std::string::npos) {
            request.method = first_line.substr(0, method_end);
            request.path = first_line.substr(method_end + 1, path_end - method_end - 1);
            request.path.resize(std::min(request.path.size(), request.path.find_first_of("?#")));
        }
        std::size_t position = line_end == std::string::npos ? text.size() : line_end + 2;
        while (position < text.size()) {
            auto const end = text.find("\r\n", position);
            if (end == std::string::npos || end == position)
                break;
            auto const line = text.substr(position, end - position);
            auto const colon = line.find(':');
            if (colon != std::string::npos) {
                auto name = line.substr(0, colon);
                std::transform(name.begin(), name.end(), name.begin(),
                    [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                auto const value_start = line.find_first_not_of(' ', colon + 1);
                request.headers[name] = value_start == std::string::npos ? "" : line.substr(value_start);
            }
            position = end + 2;
        }
        return request;
    }

    void respond(const Client& client)
    {
        auto request = parse(client.request);
        std::string response;
        if (request.path == "/login") {
            response = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
                + std::to_string(m_page.size()) + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n"
                + m_page;
        } else if (request.path == "/loaded") {
            response = "HTTP/1.1 204 No Content\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
        } else {
            response = "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\nConnection: "
                       "close\r\n\r\nnot found";
        }
        std::size_t sent = 0;
        while (sent < response.size()) {
            ssize_t const wrote = ::send(client.socket, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
            if (wrote <= 0)
                break;
            sent += static_cast<std::size_t>(wrote);
        }
        // Recorded after the answer is on its way, so a waiter never sees a request whose
        // response is still unsent.
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(std::move(request));
        }
        m_arrived.notify_all();
    }

    std::string m_page;
    int m_socket { -1 };
    bool m_ready { false };
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_arrived;
    std::vector<RecordedRequest> m_requests;
    std::jthread m_thread;
};

}
