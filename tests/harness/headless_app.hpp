// HeadlessApp: the real application (a Context and the Builder's plugins) on the headless
// backend, driven by a test the way a page drives it. The loop is started and pumped until the
// window `main` exists; calls go in on the scheme road (a POST to ipc://localhost/...) or the
// message road (a posted text), and the answer is read off the HTTP response or off the script
// evaluated in the page.
//
// Besides the application's own plugins, the harness registers the plugin `harness` and grants
// its commands to local pages of the window `main`, so tests can see each answer form on the
// wire:
//   echo, echo_async   answer the arguments (async: from a task-pool thread)
//   bytes              answers the raw body, or an argument array of byte values, as raw bytes
//   fail               fails with the arguments as the error value
//   not_json           answers success text that is not JSON
//   headers            answers the request headers as an object of name to value
//
// Main thread only: the test's thread is the application's main thread.
#pragma once

#include "base/json.hpp"
#include "core/app_handle.hpp"
#include "core/context.hpp"
#include "ipc/invoke.hpp"
#include "runtime/headless/headless_platform.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::test {

struct Answer {
    enum Status { Success, Failure, None };
    Status status { None };
    // The JSON text of the answer; raw bytes as they came on the scheme road; the text body of
    // a transport failure.
    std::string body;
    // Scheme road only.
    std::string content_type;
    std::optional<std::uint16_t> http_status;
    runtime::HeaderList headers;
    // Message road only: the evaluated script, and whether its value went through JSON.parse
    // (then `body` is the JSON text given to it, unescaped).
    std::string script;
    bool via_json_parse { false };

    std::optional<std::string_view> header(std::string_view name) const;
    // The body read as JSON (null when it is not JSON).
    Json json() const;
};

enum class Road { Scheme, Message };

struct CallOptions {
    Road road { Road::Scheme };
    // The Origin header (scheme road) or the page URL (message road). Empty: the application's
    // own page, a local call.
    std::string from {};
    // The real key of the process when empty.
    std::optional<std::string> invoke_key {};
    // Extra request headers (scheme road) or options.headers (message road).
    runtime::HeaderList headers {};
    ipc::CallbackId callback { 1 };
    ipc::CallbackId error { 2 };
    // How long to pump for an answer; a call that is never answered takes all of it.
    std::chrono::milliseconds deadline { std::chrono::seconds(5) };
};

class HeadlessApp {
public:
    static HeadlessApp with_compiled_in_context();
    static HeadlessApp with_context(Context context);

    HeadlessApp(HeadlessApp&&) noexcept;
    HeadlessApp& operator=(HeadlessApp&&) noexcept;
    ~HeadlessApp();

    // One call with JSON arguments, on the road of the options.
    Answer invoke(std::string_view cmd, const Json& args = Json::object(), const CallOptions& options = {});
    // One call with a raw body (application/octet-stream), on the scheme road.
    Answer invoke_raw(std::string_view cmd, support::Bytes body, const CallOptions& options = {});
    Answer invoke_from(
        std::string_view from, std::string_view cmd, const Json& args = Json::object(), Road road = Road::Scheme);

    // The request a page's transport script sends for a call; tests may edit it and send() it.
    runtime::SchemeRequest scheme_request(
        std::string_view cmd, const Json& args, const CallOptions& options = {}) const;
    // Sends a scheme request to the `main` web view and pumps until it is answered, dropped or
    // the deadline passes.
    Answer send(runtime::SchemeRequest request, std::chrono::milliseconds deadline = std::chrono::seconds(5));
    // Posts a text from a page at `page_url` (the application's page when empty) and pumps
    // until a script is evaluated in the page or the deadline passes; answers the scripts
    // evaluated meanwhile.
    std::vector<std::string> post(
        std::string text, std::string page_url = {}, std::chrono::milliseconds deadline = std::chrono::seconds(5));

    void pump();
    runtime::headless::HeadlessPlatform& platform();
    const AppHandle& handle() const;
    runtime::WebviewId main_webview() const;
    const std::string& invoke_key() const;
    // The application's own page, and its origin (what a local call sends).
    std::string page_url() const;
    std::string page_origin() const;
    // Every script evaluated in the `main` web view so far.
    const std::vector<std::string>& evaluated_scripts();

private:
    struct State;
    // Posts and pumps until one of the scripts evaluated since then satisfies `done`.
    std::vector<std::string> post_until(std::string text, std::string page_url, std::chrono::milliseconds deadline,
        const std::function<bool(const std::string&)>& done);
    explicit HeadlessApp(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

// encodeURIComponent: what the page's transport does to a command name.
std::string encode_uri_component(std::string_view text);

}
