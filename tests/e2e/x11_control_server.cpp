// The loopback server through which a page asks the test for X actions.
#include "tests/e2e/x11_control_server.hpp"

#include <stdexcept>
#include <string_view>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane::test {

namespace {

    // Turns each %XX escape into the byte it names and each '+' into a space. A '%' not followed
    // by two hex digits is kept as it is, so "a%2Fb+c" gives "a/b c".
    std::string percent_decode(std::string_view text)
    {
        std::string decoded;
        for (std::size_t index = 0; index < text.size(); ++index) {
            char const c = text[index];
            // Maps one hex digit of either case to 0..15, and anything else to -1 so the caller
            // can reject the escape.
            auto const hex = [](char digit) {
                if (digit >= '0' && digit <= '9')
                    return digit - '0';
                if (digit >= 'a' && digit <= 'f')
                    return digit - 'a' + 10;
                if (digit >= 'A' && digit <= 'F')
                    return digit - 'A' + 10;
                return -1;
            };
            if (c == '%' && index + 2 < text.size() && hex(text[index + 1]) >= 0 && hex(text[index + 2]) >= 0) {
                decoded.push_back(static_cast<char>(hex(text[index + 1]) * 16 + hex(text[index + 2])));
                index += 2;
            } else {
                decoded.push_back(c == '+' ? ' ' : c);
            }
        }
        return decoded;
    }

    // Loops because send may take only part of the response. MSG_NOSIGNAL stops a peer that has
    // already hung up from raising SIGPIPE. On an error or a zero-byte write it gives up and
    // leaves the rest unsent.
    void send_all(int socket, const std::string& response)
    {
        std::size_t sent = 0;
        while (sent < response.size()) {
            ssize_t const wrote = ::send(socket, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
            if (wrote <= 0)
                return;
            sent += static_cast<std::size_t>(wrote);
        }
    }

}

X11ControlServer::X11ControlServer(Handler handler)
    : m_handler(std::move(handler))
{
    // The address keeps port 0, so bind picks a free port and getsockname reads it back into
    // address. If any step fails, the constructor returns without starting the thread and the port
    // stays unset. A socket that did open is still closed by the destructor.
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) != 0
        || ::listen(m_socket, 16) != 0 || ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    m_port = ntohs(address.sin_port);
    // The jthread passes its stop token to serve, and the destructor uses that token to end the
    // loop.
    m_thread = std::jthread([this](std::stop_token stop) { serve(stop); });
}

X11ControlServer::~X11ControlServer()
{
    // The thread is stopped and joined before the socket is closed, so serve never polls a closed
    // descriptor. Serve sees the stop request within one 50 ms poll timeout.
    m_thread.request_stop();
    if (m_thread.joinable())
        m_thread.join();
    if (m_socket >= 0)
        ::close(m_socket);
}

std::string X11ControlServer::origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }

std::vector<std::string> X11ControlServer::actions() const
{
    // The copy is taken under the lock because the server thread appends to the list.
    std::lock_guard const lock(m_mutex);
    return m_actions;
}

void X11ControlServer::serve(const std::stop_token& stop)
{
    struct Client {
        int socket;
        std::string request;
    };
    // WebKit opens spare connections it may never use: poll them all, never wait on one.
    std::vector<Client> clients;
    // Each round rebuilds the poll set: slot 0 is the listening socket and slot i is clients[i -
    // 1]. A client accepted in this round is only appended to clients, so it is polled from the
    // next round and the indices stay aligned. For the same reason, closed clients are marked -1
    // and erased only after the loop.
    while (!stop.stop_requested()) {
        std::vector<pollfd> waiting { { m_socket, POLLIN, 0 } };
        for (auto const& client : clients)
            waiting.push_back({ client.socket, POLLIN, 0 });
        // A timeout or poll error just loops back to recheck the stop token.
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
            // A request counts as complete at the blank line that ends its headers, and any body
            // is never read. After one answer the connection is closed, matching the Connection:
            // close header. It is also closed on EOF, on a read error, or once more than 65536
            // bytes pile up without a blank line.
            bool const complete = client.request.find("\r\n\r\n") != std::string::npos;
            if (complete)
                send_all(client.socket, answer(client.request));
            if (got <= 0 || complete || client.request.size() > 65536) {
                ::close(client.socket);
                client.socket = -1;
            }
        }
        std::erase_if(clients, [](const Client& client) { return client.socket < 0; });
    }
    // Clients still open when the stop comes are closed without an answer.
    for (auto const& client : clients)
        ::close(client.socket);
}

std::string X11ControlServer::answer(const std::string& request)
{
    // From the request line "GET /focus?title=a%20b HTTP/1.1", the target is "/focus?title=a%20b".
    // The '?' is at 6, so the action is "focus" and the query maps "title" to "a b". A pair
    // without '=' maps its name to an empty string, and a repeated name keeps its last value.
    auto const start = request.find(' ') + 1;
    std::string const target = request.substr(start, request.find(' ', start) - start);
    auto const question = target.find('?');
    std::string const action = percent_decode(target.substr(1, question == std::string::npos ? target.npos : question - 1));
    Query query;
    if (question != std::string::npos) {
        std::string_view rest = std::string_view(target).substr(question + 1);
        while (!rest.empty()) {
            auto const amp = rest.find('&');
            auto const pair = rest.substr(0, amp);
            rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
            auto const equals = pair.find('=');
            query[percent_decode(pair.substr(0, equals))]
                = equals == std::string_view::npos ? std::string() : percent_decode(pair.substr(equals + 1));
        }
    }

    // A preflight (OPTIONS) gets 204 with an empty body. It is not recorded and never reaches the
    // handler.
    std::string status = "200 OK";
    std::string body;
    if (request.starts_with("OPTIONS ")) {
        status = "204 No Content";
    } else {
        {
            std::lock_guard const lock(m_mutex);
            // The action is recorded before the handler runs, so it shows in actions() even when
            // the handler throws.
            m_actions.push_back(action);
        }
        Json result;
        try {
            result = m_handler(action, query);
        } catch (const std::exception& error) {
            // An exception becomes a {"error": message} body, still sent with 200 OK.
            result = Json { { "error", error.what() } };
        }
        body = result.dump();
    }
    // Content-Length is the body size, which is 0 for a preflight.
    return "HTTP/1.1 " + status
        + "\r\nContent-Type: application/json\r\nAccess-Control-Allow-Origin: *\r\nCache-Control: no-store\r\n"
          "Content-Length: "
        + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

}
