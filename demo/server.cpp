// qdx-demo-gateway: a development stand-in for the QDX WA Gateway server. It serves the files
// of one folder over HTTP/1.1 on a loopback address, so that QDX Desktop and its end-to-end
// tests run offline. It is not a production server: GET and HEAD only, one request per
// connection, loopback only.
//
// Usage: qdx-demo-gateway <folder> [port] [address]   (defaults: 3000, 127.0.0.1)
// "/login" serves <folder>/login.html; "/" redirects to "/login".

#include <fmt/format.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

std::string content_type_of(const std::filesystem::path& path)
{
    auto const extension = path.extension().string();
    if (extension == ".html")
        return "text/html; charset=utf-8";
    if (extension == ".js")
        return "text/javascript; charset=utf-8";
    if (extension == ".css")
        return "text/css; charset=utf-8";
    if (extension == ".json")
        return "application/json";
    if (extension == ".png")
        return "image/png";
    if (extension == ".svg")
        return "image/svg+xml";
    return "application/octet-stream";
}

void send_all(int socket, std::string_view data)
{
    while (!data.empty()) {
        auto const sent = ::send(socket, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
}

void respond(int socket, int status, std::string_view reason, std::string_view type, std::string_view body,
    bool head_only, std::string_view extra_headers = {})
{
    auto const header = fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\n"
                                     "Cache-Control: no-store\r\nConnection: close\r\n{}\r\n",
        status, reason, type, body.size(), extra_headers);
    send_all(socket, header);
    if (!head_only)
        send_all(socket, body);
}

// Maps a request path to a file inside the root, refusing anything that would leave it.
std::optional<std::filesystem::path> resolve(const std::filesystem::path& root, std::string path)
{
    if (auto const query = path.find_first_of("?#"); query != std::string::npos)
        path.resize(query);
    if (path == "/login")
        path = "/login.html";
    if (path.empty() || path.front() != '/' || path.find("..") != std::string::npos || path.find('\\') != std::string::npos)
        return std::nullopt;
    auto const candidate = std::filesystem::weakly_canonical(root / path.substr(1));
    auto const relative = candidate.lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..")
        return std::nullopt;
    return candidate;
}

void serve(int socket, const std::filesystem::path& root)
{
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        auto const received = ::recv(socket, buffer, sizeof buffer, 0);
        if (received <= 0)
            break;
        request.append(buffer, static_cast<std::size_t>(received));
    }
    std::istringstream line(request.substr(0, request.find("\r\n")));
    std::string method, target;
    line >> method >> target;
    bool const head_only = method == "HEAD";
    if (method != "GET" && !head_only) {
        respond(socket, 405, "Method Not Allowed", "text/plain", "only GET and HEAD are served\n", false);
    } else if (target == "/") {
        respond(socket, 302, "Found", "text/plain", "", head_only, "Location: /login\r\n");
    } else if (auto const file = resolve(root, target); file && std::filesystem::is_regular_file(*file)) {
        std::ifstream stream(*file, std::ios::binary);
        std::string const body((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        respond(socket, 200, "OK", content_type_of(*file), body, head_only);
    } else {
        respond(socket, 404, "Not Found", "text/plain", "not found\n", head_only);
    }
    ::close(socket);
}

}

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: qdx-demo-gateway <folder> [port] [address]\n", stderr);
        return 2;
    }
    std::error_code error;
    auto const root = std::filesystem::canonical(argv[1], error);
    if (error) {
        std::fprintf(stderr, "qdx-demo-gateway: %s: %s\n", argv[1], error.message().c_str());
        return 2;
    }
    int const port = argc > 2 ? std::atoi(argv[2]) : 3000;
    char const* address = argc > 3 ? argv[3] : "127.0.0.1";

    int const listener = ::socket(AF_INET, SOCK_STREAM, 0);
    int const yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, address, &local.sin_addr) != 1 || (ntohl(local.sin_addr.s_addr) >> 24) != 127) {
        std::fprintf(stderr, "qdx-demo-gateway: %s is not a loopback address\n", address);
        return 2;
    }
    if (::bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || ::listen(listener, 64) != 0) {
        std::perror("qdx-demo-gateway: bind");
        return 1;
    }
    std::printf("qdx-demo-gateway: serving %s on http://%s:%d/login\n", root.c_str(), address, port);
    std::fflush(stdout);
    for (;;) {
        int const connection = ::accept(listener, nullptr, nullptr);
        if (connection < 0)
            continue;
        std::thread(serve, connection, root).detach();
    }
}
