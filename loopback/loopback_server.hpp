// The loopback HTTP server of the tests, the benchmarks and the demo gateway: libsoup's
// SoupServer on 127.0.0.1 (a fixed port or an ephemeral one it reports), running its own GLib
// main context on a thread of its own, so that a test may block its thread waiting for a request
// while the server answers, and no GTK main loop is needed to serve. Every request goes to one
// handler (fixed pages by path, the files of a folder, or the caller's own), which runs on the
// server's thread, one request at a time. With `record` on, each answered request (method, path,
// query, headers, body, arrival time) is kept and announced to `wait_for`. Never part of the
// product: nothing under app/ or the libraries links it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qdx::loopback {

using Clock = std::chrono::steady_clock;
using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method;
    // The path as it was sent, still percent-encoded, without the query.
    std::string path;
    // The query's names and values, decoded ('+' is a space).
    std::map<std::string, std::string> query;
    // Header names in lower case; a header sent twice holds both values joined by ", ".
    std::map<std::string, std::string> headers;
    std::string body;
    Clock::time_point arrived;

    // The value of a header named in lower case; empty when it was not sent.
    std::string header(const std::string& name) const;
};

struct Response {
    Response(std::string body_ = {})
        : body(std::move(body_))
    {
    }
    Response(const char* body_)
        : body(body_)
    {
    }
    Response(std::string body_, HeaderList headers_)
        : body(std::move(body_))
        , headers(std::move(headers_))
    {
    }

    std::string body;
    // Sent after Content-Type, e.g. a Content-Security-Policy or a Location. "Cache-Control:
    // no-store" is added unless one is given here.
    HeaderList headers {};
    // None is sent when empty.
    std::string content_type { "text/html; charset=utf-8" };
    unsigned status { 200 };
};

// 404, "not found" as plain text.
Response not_found();
// `status` (a 3xx) to `location`, with no body.
Response redirect(std::string location, unsigned status = 302);

using Handler = std::function<Response(const Request&)>;

// `text` with its %XX escapes decoded; nothing when one is malformed or decodes to NUL.
std::optional<std::string> percent_decode(std::string_view text);

// The files under `root` by their path (percent-decoded), GET and HEAD only (405 otherwise), with
// the content type of their extension. A path that leaves the folder, by ".." or through a
// symbolic link, and anything that is not a regular file, answer 404.
Handler folder(const std::filesystem::path& root);

struct Options {
    // 0 takes an ephemeral port; a fixed one is bound even while old connections to it linger.
    std::uint16_t port { 0 };
    // An IPv4 loopback address (127.0.0.0/8); anything else is refused.
    std::string address { "127.0.0.1" };
    // Keep every answered request for `requests`, `count` and `wait_for`.
    bool record { false };
};

class Server {
public:
    // Serves `handler`; an exception it throws answers 500.
    explicit Server(Handler handler, Options options = {});
    // Serves each page at its path (without the query), 404 elsewhere.
    explicit Server(std::map<std::string, Response> pages, Options options = {});
    // Stops listening, closes every connection and joins the thread.
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool ready() const;
    // Why the server is not ready; empty when it is.
    const std::string& error() const;
    std::uint16_t port() const;
    // "http://127.0.0.1:<port>": the origin, with no trailing slash.
    std::string origin() const;
    std::string url(std::string_view path) const { return origin() + std::string(path); }

    // The requests recorded so far, in the order their answers were sent.
    std::vector<Request> requests() const;
    std::size_t count(std::string_view path) const;
    // Waits until `path` has been answered at least `times` times; returns the last such request,
    // or nothing when `timeout` passes first. A request is recorded once its answer is written
    // (or its connection has gone), so a waiter never sees one whose answer is still unsent.
    std::optional<Request> wait_for(std::string_view path, std::size_t times, Clock::duration timeout) const;
    void clear();

    struct State;

private:
    std::unique_ptr<State> m_state;
};

}
