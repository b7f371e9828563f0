// qdx-demo-gateway: a development stand-in for the QDX WA Gateway server. It serves the files
// of one folder over HTTP on a loopback address, so that QDX Desktop and its end-to-end tests
// run offline. It is not a production server: GET and HEAD only, loopback only, nothing outside
// the folder. It runs until SIGINT or SIGTERM.
//
// Usage: qdx-demo-gateway <folder> [port] [address]   (defaults: 3000, 127.0.0.1)
// "/login" serves <folder>/login.html; "/" redirects to "/login".

#include "loopback/loopback_server.hpp"

#include <charconv>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 4) {
        std::fputs("usage: qdx-demo-gateway <folder> [port] [address]\n", stderr);
        return 2;
    }
    std::error_code error;
    auto const root = std::filesystem::canonical(argv[1], error);
    if (error) {
        std::fprintf(stderr, "qdx-demo-gateway: %s: %s\n", argv[1], error.message().c_str());
        return 2;
    }
    std::uint16_t port = 3000;
    if (argc > 2) {
        std::string_view const text(argv[2]);
        auto const [end, failure] = std::from_chars(text.data(), text.data() + text.size(), port);
        if (failure != std::errc() || end != text.data() + text.size()) {
            std::fprintf(stderr, "qdx-demo-gateway: %s is not a port\n", argv[2]);
            return 2;
        }
    }

    // Blocked before the server's thread starts, so that it inherits the mask and the signals
    // reach sigwait below.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    auto const files = qdx::loopback::folder(root);
    qdx::loopback::Server server(
        [&files](const qdx::loopback::Request& request) {
            if (request.path == "/")
                return qdx::loopback::redirect("/login");
            if (request.path == "/login") {
                auto login = request;
                login.path = "/login.html";
                return files(login);
            }
            return files(request);
        },
        { .port = port, .address = argc > 3 ? argv[3] : "127.0.0.1" });
    if (!server.ready()) {
        std::fprintf(stderr, "qdx-demo-gateway: %s\n", server.error().c_str());
        return 1;
    }
    std::printf("qdx-demo-gateway: serving %s on %s/login\n", root.c_str(), server.origin().c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&stop_signals, &received);
    return 0;
}
