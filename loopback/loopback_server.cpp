// The loopback HTTP server on SoupServer: its thread, its GLib main context, recording.
#include "loopback/loopback_server.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <exception>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

namespace qdx::loopback {

namespace {

    struct ObjectUnref {
        void operator()(gpointer object) const { g_object_unref(object); }
    };
    template <typename T>
    using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

    struct ContextUnref {
        void operator()(GMainContext* context) const { g_main_context_unref(context); }
    };

    struct CharsFree {
        void operator()(char* text) const { g_free(text); }
    };

    struct BytesUnref {
        void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
    };

    constexpr char recorded_key[] = "qdx-loopback-request";

    // Each byte goes through unsigned char because std::tolower on a negative char value is
    // undefined.
    std::string lower(std::string text)
    {
        std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    }

    std::string content_type_of(const std::filesystem::path& path)
    {
        static const std::map<std::string, std::string> types {
            { ".html", "text/html; charset=utf-8" },
            { ".js", "text/javascript; charset=utf-8" },
            { ".mjs", "text/javascript; charset=utf-8" },
            { ".css", "text/css; charset=utf-8" },
            { ".json", "application/json" },
            { ".txt", "text/plain; charset=utf-8" },
            { ".png", "image/png" },
            { ".svg", "image/svg+xml" },
            { ".ico", "image/x-icon" },
        };
        // The extension is lowercased before lookup, so "logo.PNG" gets image/png; a file with no
        // extension or an unlisted one is served as application/octet-stream.
        auto const found = types.find(lower(path.extension().string()));
        return found == types.end() ? "application/octet-stream" : found->second;
    }

    // The file under `root` that `path` names, or nothing when it would leave the folder.
    std::optional<std::filesystem::path> resolve(const std::filesystem::path& root, const std::string& path)
    {
        // %00 and malformed escapes give nothing.
        auto const decoded = percent_decode(path);
        if (!decoded)
            return std::nullopt;
        std::string_view const text(*decoded);
        // A path must start with '/' and contain no backslash; anything else reads as not found.
        if (!text.starts_with('/') || text.find('\\') != std::string_view::npos)
            return std::nullopt;
        // The leading slash is dropped so that root / relative appends; an absolute right operand
        // would replace root. "/a/b.js" becomes "a/b.js".
        std::filesystem::path const relative(text.substr(1));
        // A ".." component is refused before the disk is consulted, whatever it would resolve to.
        if (std::ranges::any_of(relative, [](const std::filesystem::path& part) { return part == ".."; }))
            return std::nullopt;
        // Symbolic links resolved: one that points out of the folder leaves it.
        std::error_code error;
        // weakly_canonical resolves symbolic links through the part that exists and normalizes the
        // rest lexically, so a missing file still yields a path to compare.
        auto const candidate = std::filesystem::weakly_canonical(root / relative, error);
        if (error)
            return std::nullopt;
        // With root /srv/site, a candidate /srv/other gives "../other" and is refused; an empty
        // result means the two paths share no base.
        auto const inside = candidate.lexically_relative(root);
        if (inside.empty() || *inside.begin() == "..")
            return std::nullopt;
        return candidate;
    }

}

// Names are looked up as given, while read_request stores them lowercased, so callers pass
// lowercase names; an absent header reads as empty.
std::string Request::header(const std::string& name) const
{
    auto const found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

Response not_found()
{
    Response response("not found");
    response.content_type = "text/plain";
    response.status = 404;
    return response;
}

// The content type is cleared so handle sets no Content-Type for the empty body; Location travels
// in the headers.
Response redirect(std::string location, unsigned status)
{
    Response response("", { { "Location", std::move(location) } });
    response.content_type.clear();
    response.status = status;
    return response;
}

std::optional<std::string> percent_decode(std::string_view text)
{
    if (text.empty())
        return std::string();
    std::unique_ptr<char, CharsFree> const decoded(g_uri_unescape_segment(text.data(), text.data() + text.size(), nullptr));
    if (!decoded)
        return std::nullopt;
    return std::string(decoded.get());
}

Handler folder(const std::filesystem::path& root)
{
    std::error_code error;
    // The error form keeps a missing folder from throwing; the captured root is then empty and
    // every GET or HEAD gets a 404.
    auto const canonical_root = std::filesystem::canonical(root, error);
    return [root = error ? std::filesystem::path() : canonical_root](const Request& request) {
        if (request.method != "GET" && request.method != "HEAD") {
            Response refused("only GET and HEAD are served\n");
            refused.content_type = "text/plain";
            refused.status = 405;
            return refused;
        }
        auto const file = root.empty() ? std::nullopt : resolve(root, request.path);
        std::error_code type_error;
        // Directories, missing files and anything else that is not a regular file all read as not
        // found.
        if (!file || !std::filesystem::is_regular_file(*file, type_error))
            return not_found();
        std::ifstream stream(*file, std::ios::binary);
        if (!stream)
            return not_found();
        Response response(std::string(std::istreambuf_iterator<char>(stream), {}));
        response.content_type = content_type_of(*file);
        return response;
    };
}

// State shared by the owning thread and the server thread, kept on the heap so the pointer handed
// to the thread and to libsoup callbacks stays put. started and requests are guarded by mutex;
// port and error are written before started is set and read afterwards.
struct Server::State {
    Handler handler;
    Options options;
    // A context of its own, so the server's sources are dispatched only by this server's thread.
    std::unique_ptr<GMainContext, ContextUnref> context { g_main_context_new() };
    std::atomic<bool> stopping { false };
    bool started { false };
    std::uint16_t port { 0 };
    std::string error;
    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    std::vector<Request> requests;
    std::thread thread;

    std::size_t count_locked(std::string_view path) const
    {
        return static_cast<std::size_t>(
            std::ranges::count_if(requests, [&](const Request& request) { return request.path == path; }));
    }

    // Server thread: binds, reports through `started`, then serves until `stopping`.
    void serve()
    {
        // Made the thread-default context before the server is created, so the sources libsoup
        // creates for listening and connections attach to it.
        g_main_context_push_thread_default(context.get());
        {
            // Paths as sent: a test compares them with what its page encoded.
            ObjectPtr<SoupServer> const server(soup_server_new("raw-paths", TRUE, nullptr));
            soup_server_add_handler(server.get(), nullptr, &State::handle, this, nullptr);
            if (options.record) {
                // Both finished and aborted requests are recorded; record takes the request off
                // the message, so each is stored once.
                g_signal_connect(server.get(), "request-finished", G_CALLBACK(&State::record), this);
                g_signal_connect(server.get(), "request-aborted", G_CALLBACK(&State::record), this);
            }
            // started is set whether or not listening succeeded, so the waiting constructor always
            // returns; a failure leaves port at 0 and error set.
            bool const listening = listen(server.get());
            {
                std::lock_guard const lock(mutex);
                started = true;
            }
            arrived.notify_all();
            // Each iteration blocks until a source is ready or the destructor's wakeup arrives,
            // then checks stopping again.
            while (listening && !stopping.load())
                g_main_context_iteration(context.get(), TRUE);
            soup_server_disconnect(server.get());
        }
        // What the closed connections left queued.
        while (g_main_context_iteration(context.get(), FALSE)) { }
        g_main_context_pop_thread_default(context.get());
    }

    bool listen(SoupServer* server)
    {
        ObjectPtr<GInetAddress> const address(g_inet_address_new_from_string(options.address.c_str()));
        if (!address || g_inet_address_get_family(address.get()) != G_SOCKET_FAMILY_IPV4
            || !g_inet_address_get_is_loopback(address.get())) {
            error = options.address + " is not a loopback address";
            return false;
        }
        // Port 0 lets the system choose; the chosen port is read back from the first listener
        // below.
        ObjectPtr<GSocketAddress> const local(g_inet_socket_address_new(address.get(), options.port));
        g_autoptr(GError) failure = nullptr;
        if (!soup_server_listen(server, local.get(), static_cast<SoupServerListenOptions>(0), &failure)) {
            error = "cannot listen on " + options.address + ":" + std::to_string(options.port) + ": " + failure->message;
            return false;
        }
        // Only the list is freed, not its sockets; the local address is a new reference, released
        // by ObjectPtr.
        GSList* const listeners = soup_server_get_listeners(server);
        if (listeners) {
            ObjectPtr<GSocketAddress> const bound(g_socket_get_local_address(G_SOCKET(listeners->data), nullptr));
            if (bound && G_IS_INET_SOCKET_ADDRESS(bound.get()))
                port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound.get()));
        }
        g_slist_free(listeners);
        if (port == 0)
            error = "the server reports no port";
        return port != 0;
    }

    static Request read_request(SoupServerMessage* message, GHashTable* query)
    {
        Request request;
        request.arrived = Clock::now();
        request.method = soup_server_message_get_method(message);
        // With raw-paths the path keeps its percent escapes: "/a%20b" stays as sent.
        request.path = g_uri_get_path(soup_server_message_get_uri(message));
        if (query) {
            GHashTableIter iterator;
            gpointer name = nullptr;
            gpointer value = nullptr;
            g_hash_table_iter_init(&iterator, query);
            // A query key without a value is stored as an empty string.
            while (g_hash_table_iter_next(&iterator, &name, &value))
                request.query[static_cast<const char*>(name)] = value ? static_cast<const char*>(value) : "";
        }
        soup_message_headers_foreach(
            soup_server_message_get_request_headers(message),
            [](const char* name, const char* value, gpointer data) {
                auto& headers = *static_cast<std::map<std::string, std::string>*>(data);
                // Header names are lowercased and repeats joined with ", ": two Accept headers "a"
                // and "b" give one "accept" entry "a, b".
                auto& kept = headers[lower(name)];
                kept = kept.empty() ? std::string(value) : kept + ", " + value;
            },
            &request.headers);
        std::unique_ptr<GBytes, BytesUnref> const body(
            soup_message_body_flatten(soup_server_message_get_request_body(message)));
        gsize size = 0;
        auto const* data = static_cast<const char*>(g_bytes_get_data(body.get(), &size));
        if (data)
            request.body.assign(data, size);
        return request;
    }

    static void handle(SoupServer*, SoupServerMessage* message, const char*, GHashTable* query, gpointer data)
    {
        auto& state = *static_cast<State*>(data);
        // The request is on the heap so that, when recording, its ownership can pass to the
        // message.
        auto request = std::make_unique<Request>(read_request(message, query));
        Response response;
        try {
            // A handler exception becomes a 500 with its message as plain text instead of escaping
            // into the GLib callback.
            response = state.handler(*request);
        } catch (const std::exception& failure) {
            response = Response(std::string("the handler failed: ") + failure.what());
            response.content_type = "text/plain";
            response.status = 500;
        }
        soup_server_message_set_status(message, response.status, nullptr);
        SoupMessageHeaders* const headers = soup_server_message_get_response_headers(message);
        bool cache_control = false;
        for (auto const& [name, value] : response.headers) {
            soup_message_headers_append(headers, name.c_str(), value.c_str());
            // The check is case-insensitive; a handler's own Cache-Control suppresses the default
            // no-store.
            cache_control = cache_control || lower(name) == "cache-control";
        }
        if (!cache_control)
            soup_message_headers_append(headers, "Cache-Control", "no-store");
        // A non-empty content type replaces any Content-Type the handler put in its headers.
        if (!response.content_type.empty())
            soup_message_headers_replace(headers, "Content-Type", response.content_type.c_str());
        soup_message_body_append(soup_server_message_get_response_body(message), SOUP_MEMORY_COPY,
            response.body.data(), response.body.size());
        // The destroy function frees the request if the message is disposed before record steals
        // it.
        if (state.options.record)
            g_object_set_data_full(G_OBJECT(message), recorded_key, request.release(),
                [](gpointer kept) { delete static_cast<Request*>(kept); });
    }

    static void record(SoupServer*, SoupServerMessage* message, gpointer data)
    {
        auto& state = *static_cast<State*>(data);
        // Stealing removes the data without running its destroy function, so the unique_ptr now
        // owns it; a message with nothing attached is ignored.
        std::unique_ptr<Request> request(static_cast<Request*>(g_object_steal_data(G_OBJECT(message), recorded_key)));
        if (!request)
            return;
        {
            std::lock_guard const lock(state.mutex);
            state.requests.push_back(std::move(*request));
        }
        state.arrived.notify_all();
    }
};

// Blocks until the server thread reports started, so ready, port and error are settled when
// construction returns.
Server::Server(Handler handler, Options options)
    : m_state(std::make_unique<State>())
{
    m_state->handler = std::move(handler);
    m_state->options = std::move(options);
    m_state->thread = std::thread([state = m_state.get()] { state->serve(); });
    std::unique_lock lock(m_state->mutex);
    m_state->arrived.wait(lock, [&] { return m_state->started; });
}

// Serves a fixed map: the request path must equal a key exactly, and the stored response is copied
// out; other paths get 404.
Server::Server(std::map<std::string, Response> pages, Options options)
    : Server(
        [pages = std::move(pages)](const Request& request) {
            auto const page = pages.find(request.path);
            return page == pages.end() ? not_found() : page->second;
        },
        std::move(options))
{
}

Server::~Server()
{
    // stopping is set before the wakeup so the loop sees it once iteration returns; join finishes
    // before State is freed, since the thread still uses it.
    m_state->stopping.store(true);
    g_main_context_wakeup(m_state->context.get());
    m_state->thread.join();
}

bool Server::ready() const { return m_state->port != 0; }

const std::string& Server::error() const { return m_state->error; }

std::uint16_t Server::port() const { return m_state->port; }

std::string Server::origin() const { return "http://" + m_state->options.address + ":" + std::to_string(m_state->port); }

std::vector<Request> Server::requests() const
{
    std::lock_guard const lock(m_state->mutex);
    return m_state->requests;
}

std::size_t Server::count(std::string_view path) const
{
    std::lock_guard const lock(m_state->mutex);
    return m_state->count_locked(path);
}

std::optional<Request> Server::wait_for(std::string_view path, std::size_t times, Clock::duration timeout) const
{
    std::unique_lock lock(m_state->mutex);
    // Counts every request for the path recorded since the last clear, not only new ones: with one
    // already recorded and times 2, one more suffices. The latest match is returned, or nothing on
    // timeout.
    if (!m_state->arrived.wait_for(lock, timeout, [&] { return m_state->count_locked(path) >= times; }))
        return std::nullopt;
    for (auto it = m_state->requests.rbegin(); it != m_state->requests.rend(); ++it) {
        if (it->path == path)
            return *it;
    }
    return std::nullopt;
}

void Server::clear()
{
    std::lock_guard const lock(m_state->mutex);
    m_state->requests.clear();
}

}
