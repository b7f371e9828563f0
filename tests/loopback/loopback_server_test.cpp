// The loopback server, spoken to over plain sockets from the test's thread: what the tests and the
// demo gateway rely on (an ephemeral port, answers by path, requests recorded and waited for,
// the folder mode that never leaves its folder).
#include "loopback/loopback_server.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace qdx::loopback {
namespace {

    using namespace std::chrono_literals;

    // Status stays 0 when the connection or send failed, or when the reply did not start with an
    // HTTP/1.1 status line followed by a blank line.
    struct Answer {
        int status { 0 };
        std::string head;
        std::string body;
    };

    // Sends `request` as written (no normalisation of the target) and reads until the server
    // closes; every request asks it to.
    Answer send_request(std::uint16_t port, const std::string& request)
    {
        // MSG_NOSIGNAL on the send below stops a connection closed by the server from raising
        // SIGPIPE in the test process.
        int const socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        std::string text;
        // The reply is read only when connect succeeded and the whole request went out in one
        // send. Otherwise `text` stays empty and the Answer keeps status 0.
        if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
            && ::send(socket, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            ssize_t got = 0;
            while ((got = ::read(socket, buffer, sizeof buffer)) > 0)
                text.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(socket);
        Answer answer;
        // In "HTTP/1.1 404 Not Found", the three characters at offset 9 give 404. The head
        // excludes the blank-line separator, and the body starts 4 bytes after it.
        auto const end = text.find("\r\n\r\n");
        if (!text.starts_with("HTTP/1.1 ") || end == std::string::npos)
            return answer;
        answer.status = std::stoi(text.substr(9, 3));
        answer.head = text.substr(0, end);
        answer.body = text.substr(end + 4);
        return answer;
    }

    // Builds a minimal request with "Connection: close", so the server closes the socket and
    // send_request's read loop ends. The method can be changed to test HEAD and POST.
    Answer get(std::uint16_t port, const std::string& target, const std::string& method = "GET")
    {
        return send_request(port, method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    }

    TEST(LoopbackServer, ServesItsPagesOnAnEphemeralLoopbackPortAndAnswers404Elsewhere)
    {
        // An extra header given with a Response is expected to appear in the reply head as
        // written.
        Response csp("<p>policed</p>", { { "Content-Security-Policy", "connect-src 'self'" } });
        Server server(std::map<std::string, Response> { { "/page", "<p>hello</p>" }, { "/policed", csp } });
        ASSERT_TRUE(server.ready()) << server.error();
        EXPECT_NE(server.port(), 0);
        EXPECT_EQ(server.origin(), "http://127.0.0.1:" + std::to_string(server.port()));

        // The query string plays no part in the path lookup: "/page?ignored=1" is answered by the
        // "/page" entry.
        auto const page = get(server.port(), "/page?ignored=1");
        EXPECT_EQ(page.status, 200);
        EXPECT_EQ(page.body, "<p>hello</p>");
        EXPECT_NE(page.head.find("Content-Type: text/html; charset=utf-8"), std::string::npos) << page.head;
        EXPECT_NE(page.head.find("Cache-Control: no-store"), std::string::npos) << page.head;
        auto const policed = get(server.port(), "/policed");
        EXPECT_NE(policed.head.find("Content-Security-Policy: connect-src 'self'"), std::string::npos) << policed.head;

        auto const missing = get(server.port(), "/nothing");
        EXPECT_EQ(missing.status, 404);
        EXPECT_EQ(missing.body, "not found");
    }

    TEST(LoopbackServer, AFixedPortInUseOrAnAddressOffLoopbackIsReportedNotServed)
    {
        Server first(std::map<std::string, Response> {});
        ASSERT_TRUE(first.ready());
        // A second server asking for the port the first one holds cannot listen; it reports the
        // failure and is not ready.
        Server second(std::map<std::string, Response> {}, { .port = first.port() });
        EXPECT_FALSE(second.ready());
        EXPECT_NE(second.error().find("cannot listen"), std::string::npos) << second.error();

        // Each address, including "::1" and the name "localhost", is refused before listening,
        // with this exact message.
        for (auto const* address : { "0.0.0.0", "192.0.2.1", "::1", "localhost" }) {
            Server off(std::map<std::string, Response> {}, { .address = address });
            EXPECT_FALSE(off.ready()) << address;
            EXPECT_EQ(off.error(), std::string(address) + " is not a loopback address");
        }
    }

    TEST(LoopbackServer, RecordsAnsweredRequestsForAWaitingThread)
    {
        std::atomic<int> handled { 0 };
        Server server(
            [&](const Request& request) {
                ++handled;
                return request.path == "/slow" ? Response("late") : not_found();
            },
            { .record = true });
        ASSERT_TRUE(server.ready());

        // Nothing yet: the deadline passes.
        EXPECT_FALSE(server.wait_for("/report/a%20b", 1, 50ms));

        // The std::jthread joins when the test body ends, so the client never outlives the server
        // it talks to.
        std::jthread client([&] {
            send_request(server.port(),
                "POST /report/a%20b?x=1+2&y=%C3%A9 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Test: one\r\n"
                "Content-Length: 5\r\nConnection: close\r\n\r\nhello");
            get(server.port(), "/report/a%20b");
        });
        // Blocks until a second request for this path has been recorded, then returns that one
        // (the GET). The path is matched still percent-encoded.
        auto const second = server.wait_for("/report/a%20b", 2, 10s);
        ASSERT_TRUE(second);
        EXPECT_EQ(second->method, "GET");
        auto const all = server.requests();
        ASSERT_EQ(all.size(), 2u);
        auto const& first = all[0];
        EXPECT_EQ(first.method, "POST");
        EXPECT_EQ(first.path, "/report/a%20b");
        // Query values are decoded, with "+" as a space and %C3%A9 as UTF-8 for "é". The path, by
        // contrast, keeps its encoding.
        EXPECT_EQ(first.query, (std::map<std::string, std::string> { { "x", "1 2" }, { "y", "é" } }));
        // The header is sent as "X-Test" but found as "x-test", so header lookup ignores case.
        EXPECT_EQ(first.header("x-test"), "one");
        EXPECT_EQ(first.body, "hello");
        EXPECT_LE(first.arrived, second->arrived);
        EXPECT_EQ(server.count("/report/a%20b"), 2u);
        EXPECT_EQ(handled.load(), 2);

        // clear() drops the recorded requests, so counts start again from zero.
        server.clear();
        EXPECT_EQ(server.count("/report/a%20b"), 0u);
    }

    TEST(LoopbackServer, AHandlerThatThrowsAnswers500AndTheServerGoesOn)
    {
        Server server([](const Request& request) -> Response {
            if (request.path == "/throw")
                throw std::runtime_error("broken");
            return "fine";
        });
        ASSERT_TRUE(server.ready());
        auto const thrown = get(server.port(), "/throw");
        // The exception's message is appended to a fixed prefix in a 500 reply. The request after
        // it is still served normally.
        EXPECT_EQ(thrown.status, 500);
        EXPECT_EQ(thrown.body, "the handler failed: broken");
        EXPECT_EQ(get(server.port(), "/next").body, "fine");
    }

    class LoopbackFolder : public testing::Test {
    protected:
        void SetUp() override
        {
            // The process id in the folder name keeps test processes running at once from sharing
            // a tree. remove_all clears anything left by an earlier run.
            base = std::filesystem::temp_directory_path() / ("qdx-loopback-" + std::to_string(::getpid()));
            std::filesystem::remove_all(base);
            std::filesystem::create_directories(base / "site" / "scripts");
            write(base / "secret.txt", "secret");
            write(base / "site" / "index.html", "<p>index</p>");
            write(base / "site" / "scripts" / "app.js", "let a = 1");
            // Two links lead out of "site": a file link to the secret, and a directory link back
            // to the parent folder.
            std::filesystem::create_symlink(base / "secret.txt", base / "site" / "link.txt");
            std::filesystem::create_directory_symlink(base, base / "site" / "up");
        }
        void TearDown() override { std::filesystem::remove_all(base); }

        static void write(const std::filesystem::path& path, const std::string& text)
        {
            std::ofstream(path, std::ios::binary) << text;
        }

        std::filesystem::path base;
    };

    TEST_F(LoopbackFolder, ServesTheFilesOfItsFolderWithTheirTypes)
    {
        Server server(folder(base / "site"));
        ASSERT_TRUE(server.ready());
        struct Case {
            std::string target;
            int status;
            std::string type;
            std::string body;
        };
        // "%69" decodes to "i", so the third case reaches index.html, and its query is ignored. A
        // directory gets 404 like a missing file.
        for (auto const& [target, status, type, body] : std::vector<Case> {
                 { "/index.html", 200, "text/html; charset=utf-8", "<p>index</p>" },
                 { "/scripts/app.js", 200, "text/javascript; charset=utf-8", "let a = 1" },
                 { "/%69ndex.html?v=2", 200, "text/html; charset=utf-8", "<p>index</p>" },
                 { "/scripts", 404, "text/plain", "not found" },
                 { "/missing.html", 404, "text/plain", "not found" },
             }) {
            SCOPED_TRACE(target);
            auto const answer = get(server.port(), target);
            EXPECT_EQ(answer.status, status);
            EXPECT_NE(answer.head.find("Content-Type: " + type), std::string::npos) << answer.head;
            EXPECT_EQ(answer.body, body);
        }
        // HEAD gets the status and head of a GET but an empty body. POST is answered with 405.
        auto const head = get(server.port(), "/index.html", "HEAD");
        EXPECT_EQ(head.status, 200);
        EXPECT_EQ(head.body, "");
        EXPECT_EQ(get(server.port(), "/index.html", "POST").status, 405);
    }

    TEST_F(LoopbackFolder, NothingOutsideTheFolderIsServed)
    {
        Server server(folder(base / "site"));
        ASSERT_TRUE(server.ready());
        // These cover dot-dot segments, encoded dots and slashes, backslashes, links out of the
        // folder, an encoded NUL, and absolute paths. Each must fail with 4xx or 5xx and must not
        // show the secret or passwd text.
        for (auto const* target : { "/../secret.txt", "/scripts/../../secret.txt", "/%2e%2e/secret.txt", "/..%2fsecret.txt",
                 "/scripts/%2E%2E%2F%2E%2E%2Fsecret.txt", "/..\\secret.txt", "/%5c..%5csecret.txt", "/link.txt",
                 "/up/secret.txt", "/index.html%00.txt", "//etc/passwd", "/%2fetc%2fpasswd" }) {
            SCOPED_TRACE(target);
            auto const answer = get(server.port(), target);
            EXPECT_GE(answer.status, 400);
            EXPECT_EQ(answer.body.find("secret"), std::string::npos) << answer.body;
            EXPECT_EQ(answer.body.find("root:"), std::string::npos);
        }
    }

}
}
