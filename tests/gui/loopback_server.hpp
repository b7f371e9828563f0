// LoopbackServer: a tiny HTTP/1.1 server on 127.0.0.1 and an ephemeral (or given) port, serving fixed
// pages to the web views of the GUI and end-to-end tests, so that no test reaches the network.
// One request per connection. Connections are multiplexed with poll(), because WebKit opens
// spare connections that it may never use: a server that waited on one of them would stall the
// page. Its thread is started by the constructor and joined by the destructor.
#pragma once

#include <algorithm>
#include <arpa/inet.h>
#include <cstdint>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace corvane::test {

struct Page {
    Page(std::string body_)
        : body(std::move(body_))
    {
    }
    Page(const char* body_)
        : body(body_)
    {
    }
    Page(std::string body_, std::vector<std::pair<std::string, std::string>> headers_)
        : body(std::move(body_))
        , headers(std::move(headers_))
    {
    }

    std::string body;
    // Sent after Content-Type, e.g. a Content-Security-Policy.
    std::vector<std::pair<std::string, std::string>> headers {};
    std::string content_type { "text/html; charset=utf-8" };
    // The status line's code and reason: "302 Found" with a Location header redirects.
    std::string status { "200 OK" };
};

class LoopbackServer {
public:
    // `port` 0 takes an ephemeral one; another is bound even while old connections to it linger.
    explicit LoopbackServer(std::map<std::string, Page> pages, std::uint16_t port = 0)
        : m_pages(std::move(pages))
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (port != 0 && m_socket >= 0) {
            int const yes = 1;
            ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        }
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        socklen_t length = sizeof address;
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) != 0
            || ::listen(m_socket, 16) != 0
            || ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::jthread([this](std::stop_token stop) { serve(stop); });
    }
    ~LoopbackServer()
    {
        m_thread.request_stop();
        if (m_thread.joinable())
            m_thread.join();
        if (m_socket >= 0)
            ::close(m_socket);
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    bool ready() const { return m_port != 0; }
    // "http://127.0.0.1:<port>": the origin, with no trailing slash.
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::string url(const std::string& path) const { return origin() + path; }

private:
    struct Client {
        int socket;
        std::string request;
    };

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
            // Only the clients that were polled; a new one waits for the next round.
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

    void respond(const Client& client) const
    {
        auto const start = client.request.find(' ') + 1;
        std::string path = client.request.substr(start, client.request.find(' ', start) - start);
        path.resize(std::min(path.size(), path.find_first_of("?#")));
        auto const page = m_pages.find(path);
        std::string response;
        if (page == m_pages.end()) {
            response = "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\nConnection: "
                       "close\r\n\r\nnot found";
        } else {
            response = "HTTP/1.1 " + page->second.status + "\r\nContent-Type: " + page->second.content_type + "\r\nContent-Length: "
                + std::to_string(page->second.body.size()) + "\r\nCache-Control: no-store\r\nConnection: close\r\n";
            for (auto const& [name, value] : page->second.headers)
                response += name + ": " + value + "\r\n";
            response += "\r\n" + page->second.body;
        }
        std::size_t sent = 0;
        while (sent < response.size()) {
            ssize_t const wrote = ::send(client.socket, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
            if (wrote <= 0)
                break;
            sent += static_cast<std::size_t>(wrote);
        }
    }

    std::map<std::string, Page> m_pages;
    int m_socket { -1 };
    std::uint16_t m_port { 0 };
    std::jthread m_thread;
};

}
