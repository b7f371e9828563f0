// The application on the headless backend, driven the way a page drives it.
#include "tests/harness/headless_app.hpp"

#include "context/generated_context.hpp"
#include "core/app.hpp"
#include "core/app_manager.hpp"
#include "core/builder.hpp"
#include "core/command_plugin.hpp"
#include "plugins/core_families.hpp"
#include "tests/harness/local_grants.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <thread>

namespace corvane::test {

namespace {

    using Clock = std::chrono::steady_clock;

    // Grant keys are built from this name as "plugin:harness|<command>" in with_harness_grants, so
    // the registered family and its grants change together when it changes.
    constexpr std::string_view harness_plugin = "harness";
    // read_callback_script accepts a script only if it starts with exactly this text, including
    // the open parenthesis; any other spacing or spelling leaves message-road answers unread.
    constexpr std::string_view callback_prefix = "window.__CORVANE_INTERNALS__.runCallback(";

    // Setup that cannot produce an application leaves nothing to test, so the harness prints to
    // stderr and aborts the process instead of failing one test.
    [[noreturn]] void harness_broken(const std::string& text)
    {
        std::fprintf(stderr, "test harness: %s\n", text.c_str());
        std::abort();
    }

    // Case-insensitive comparison of ASCII letters only; the four-iterator std::equal also
    // compares lengths, so "content-type" matches "Content-Type" but "Content" does not.
    bool same_header_name(std::string_view a, std::string_view b)
    {
        auto const lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; };
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) { return lower(x) == lower(y); });
    }

    // A command family whose answers show each wire form: JSON, raw bytes, failures, a success
    // text that is not JSON, and answers from a task-pool thread.
    class HarnessPlugin final : public CommandPlugin {
    public:
        // Each command shows one answer form; tests reach them as "harness|<name>" once
        // with_harness_grants has allowed them.
        HarnessPlugin()
            : CommandPlugin(std::string(harness_plugin))
        {
            // Answers synchronously on the main thread; a raw body is answered as the text
            // payload_json makes of its size.
            add_command("echo", [](ipc::Invoke& invoke) { invoke.resolver.respond(payload_json(invoke)); });
            add_command("echo_async", [](ipc::Invoke& invoke) {
                // The payload is computed here on the calling thread and captured by value, so the
                // spawned task only returns it.
                spawn_command(invoke, [payload = payload_json(invoke)] { return Result<Json>(payload); });
            });
            add_command("throw_async", [](ipc::Invoke& invoke) {
                // Throws inside the spawned task, so a test sees what a failure raised off the
                // main thread becomes once spawn_command reports it.
                spawn_command(invoke, []() -> Result<Json> { throw std::runtime_error("thrown by the command"); });
            });
            // The synchronous counterpart of throw_async: the handler itself throws before any
            // resolver call.
            add_command("throw", [](ipc::Invoke&) { throw std::runtime_error("thrown by the command"); });
            add_command("bytes", [](ipc::Invoke& invoke) {
                // A raw body is answered back unchanged; otherwise the payload is read as JSON.
                if (auto const* raw = invoke.message.payload.raw())
                    return invoke.resolver.resolve_raw(*raw);
                support::Bytes bytes;
                // Each element must be an unsigned number up to 255: [1, 2, 255] answers three
                // bytes, [] answers zero bytes, and [256], [-1] or ["a"] reject with "not a byte"
                // at the first bad element.
                for (auto const& value : *invoke.message.payload.json()) {
                    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 255)
                        return invoke.resolver.reject(Json("not a byte"));
                    bytes.push_back(static_cast<std::uint8_t>(value.get<std::uint64_t>()));
                }
                invoke.resolver.resolve_raw(std::move(bytes));
            });
            add_command("fail", [](ipc::Invoke& invoke) { invoke.resolver.reject(payload_json(invoke)); });
            add_command("not_json", [](ipc::Invoke& invoke) {
                // The body is labelled JSON but is not valid JSON, so tests see how each road
                // carries a success answer that cannot be parsed.
                invoke.resolver.respond_with(ipc::InvokeResponse::ok(ipc::InvokeResponseBody::json("{not json")));
            });
            add_command("headers", [](ipc::Invoke& invoke) {
                Json headers = Json::object();
                // Headers are copied into an object keyed by name, so when a name repeats, the
                // later value replaces the earlier one.
                for (auto const& [name, value] : invoke.message.headers.entries())
                    headers[name] = value;
                invoke.resolver.resolve(headers);
            });
        }

        // with_harness_grants grants exactly these names; a command added above but missing here
        // is registered yet not allowed to any page.
        static std::vector<std::string> commands()
        {
            return { "echo", "echo_async", "throw", "throw_async", "bytes", "fail", "not_json", "headers" };
        }

    private:
        // A payload that is not JSON is taken to be raw; a three-byte body becomes the string "raw
        // body of 3 bytes".
        static Json payload_json(const ipc::Invoke& invoke)
        {
            if (auto const* json = invoke.message.payload.json())
                return *json;
            return Json("raw body of " + std::to_string(invoke.message.payload.raw()->size()) + " bytes");
        }
    };

    // The context's grants plus the harness commands for local pages of the window `main`.
    ipc::RuntimeAuthority with_harness_grants(const ipc::RuntimeAuthority& authority)
    {
        // For example "echo" becomes the key "plugin:harness|echo".
        std::vector<std::string> keys;
        for (auto const& command : HarnessPlugin::commands())
            keys.push_back("plugin:" + std::string(harness_plugin) + "|" + command);
        // with_local_grants uses its default window pattern "main", so only local pages of that
        // window get these commands.
        auto granted = with_local_grants(authority, keys);
        if (!granted)
            harness_broken(granted.error().text());
        return std::move(*granted);
    }

    // Reads "window.__CORVANE_INTERNALS__.runCallback(<id>, <value>)" back into an answer.
    std::optional<std::pair<ipc::CallbackId, std::string>> read_callback_script(std::string_view script)
    {
        // Example: "window.__CORVANE_INTERNALS__.runCallback(7, {"a":1})" yields the id 7 and the
        // value text {"a":1}.
        if (!script.starts_with(callback_prefix) || !script.ends_with(")"))
            return std::nullopt;
        script.remove_prefix(callback_prefix.size());
        script.remove_suffix(1);
        // The id part has no commas, so the first ", " ends it and the value may contain further
        // commas.
        auto const comma = script.find(", ");
        if (comma == std::string_view::npos)
            return std::nullopt;
        std::uint64_t id = 0;
        // Any character other than a digit rejects the script, so signs and spaces are refused; an
        // empty id part reads as 0.
        for (char const c : script.substr(0, comma)) {
            if (c < '0' || c > '9')
                return std::nullopt;
            id = id * 10 + static_cast<std::uint64_t>(c - '0');
        }
        return std::pair { static_cast<ipc::CallbackId>(id), std::string(script.substr(comma + 2)) };
    }

}

// The first stored header whose name matches case-insensitively wins; absent names give nullopt.
std::optional<std::string_view> Answer::header(std::string_view name) const
{
    for (auto const& [key, value] : headers) {
        if (same_header_name(key, name))
            return std::string_view(value);
    }
    return std::nullopt;
}

Json Answer::json() const
{
    // Parsing with exceptions disabled marks bad text as discarded, which becomes JSON null, so an
    // empty or non-JSON body reads as null.
    auto value = Json::parse(body, nullptr, false);
    return value.is_discarded() ? Json() : value;
}

// Letters, digits and -_.!~*'() are kept; every other byte becomes %XX in upper-case hex, one
// escape per UTF-8 byte: "a b" gives "a%20b", "/" gives "%2F", and "é" (bytes C3 A9) gives
// "%C3%A9".
std::string encode_uri_component(std::string_view text)
{
    constexpr std::string_view unreserved = "-_.!~*'()";
    constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (char const c : text) {
        // The unsigned value keeps bytes from 0x80 up non-negative, so byte >> 4 and byte & 0xF
        // index the 16-entry table correctly.
        auto const byte = static_cast<unsigned char>(c);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || unreserved.find(c) != std::string_view::npos) {
            encoded.push_back(c);
        } else {
            encoded.push_back('%');
            encoded.push_back(hex[byte >> 4]);
            encoded.push_back(hex[byte & 0xF]);
        }
    }
    return encoded;
}

// State lives on the heap, so moving a HeadlessApp moves only the pointer and the platform the
// application was built with keeps its address.
struct HeadlessApp::State {
    runtime::headless::HeadlessPlatform platform;
    // Members are destroyed in reverse order, so webview, handle and app all go before platform.
    std::optional<App> app;
    std::optional<AppHandle> handle;
    // Set once in with_context from the window `main`; every later call addresses the web view by
    // this id.
    runtime::WebviewId webview {};
};

HeadlessApp::HeadlessApp(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

// A moved-from HeadlessApp has a null m_state, which the destructor checks before touching
// anything.
HeadlessApp::HeadlessApp(HeadlessApp&&) noexcept = default;
HeadlessApp& HeadlessApp::operator=(HeadlessApp&&) noexcept = default;

HeadlessApp::~HeadlessApp()
{
    // Nothing to shut down when moved from.
    if (!m_state || !m_state->handle)
        return;
    // End the loop the way the application ends, so the runtime lets go of its windows and
    // callbacks before the platform goes away.
    (void)m_state->handle->runtime().request_exit(0);
    // Pumping lets the exit request run; if the loop is still running afterwards it is stopped
    // directly, and the second pump drains whatever that stop queued.
    m_state->platform.pump_until_idle();
    if (m_state->platform.running())
        m_state->platform.exit(0);
    m_state->platform.pump_until_idle();
}

HeadlessApp HeadlessApp::with_compiled_in_context() { return with_context(qdx::make_context()); }

HeadlessApp HeadlessApp::with_context(Context context)
{
    // The grants are added before building, so the authority the application is built with already
    // allows the harness commands.
    context.runtime_authority = with_harness_grants(context.runtime_authority);

    auto builder = plugins::core_builder();
    if (!builder)
        harness_broken(builder.error().text());
    builder->plugin(std::make_unique<HarnessPlugin>());

    // State is allocated before the build because the build is given the platform that lives
    // inside it.
    auto state = std::make_unique<State>();
    auto app = std::move(*builder).build(std::move(context), state->platform);
    if (!app)
        harness_broken(app.error().text());
    state->app.emplace(std::move(*app));
    state->handle = state->app->handle();
    // Pumping until idle after start lets the Ready handling create its windows; the lookup of
    // `main` just below depends on that.
    state->platform.start(state->app->event_handler());
    state->platform.pump_until_idle();

    auto webview = state->handle->manager().webview("main");
    if (!webview)
        harness_broken("the window `main` was not created at Ready");
    state->webview = webview->dispatcher().id();
    return HeadlessApp(std::move(state));
}

void HeadlessApp::pump() { m_state->platform.pump_until_idle(); }

runtime::headless::HeadlessPlatform& HeadlessApp::platform() { return m_state->platform; }

const AppHandle& HeadlessApp::handle() const { return *m_state->handle; }

runtime::WebviewId HeadlessApp::main_webview() const { return m_state->webview; }

const std::string& HeadlessApp::invoke_key() const { return m_state->handle->manager().invoke_key(); }

std::string HeadlessApp::page_url() const { return m_state->handle->manager().app_url().href(); }

std::string HeadlessApp::page_origin() const { return m_state->handle->manager().app_url().origin(); }

// Without a web view record a static empty list is returned, so callers get a reference in either
// case.
const std::vector<std::string>& HeadlessApp::evaluated_scripts()
{
    static const std::vector<std::string> none;
    auto const* record = m_state->platform.webview(m_state->webview);
    return record ? record->evaluated_scripts : none;
}

runtime::SchemeRequest HeadlessApp::scheme_request(
    std::string_view cmd, const Json& args, const CallOptions& options) const
{
    runtime::SchemeRequest request;
    request.method = "POST";
    request.uri = "ipc://localhost/" + encode_uri_component(cmd);
    // The transport script sets its own headers over any of the same name from the options.
    request.headers = options.headers;
    request.headers.emplace_back("Content-Type", "application/json");
    request.headers.emplace_back("Corvane-Callback", std::to_string(options.callback));
    request.headers.emplace_back("Corvane-Error", std::to_string(options.error));
    // The process's real key is used unless a test supplies another, for example to see a wrong
    // key refused.
    request.headers.emplace_back("Corvane-Invoke-Key", options.invoke_key.value_or(invoke_key()));
    // An empty `from` sends the application's own origin, which makes this a local call.
    request.headers.emplace_back("Origin", options.from.empty() ? page_origin() : options.from);
    auto const body = args.dump();
    request.body = support::Bytes(body.begin(), body.end());
    return request;
}

Answer HeadlessApp::send(runtime::SchemeRequest request, std::chrono::milliseconds deadline)
{
    auto exchange = m_state->platform.send_scheme_request(m_state->webview, "ipc", std::move(request));
    // The deadline becomes an absolute time; even a zero deadline still pumps once and checks
    // once.
    auto const until = Clock::now() + deadline;
    // An async command answers from a worker that may first need the main thread, so the loop
    // keeps turning while we wait.
    while (true) {
        pump();
        // Each round pumps the loop and then blocks up to 2 ms on the exchange, ending as soon as
        // it holds an answer or the time is up.
        if (exchange->wait_for(std::chrono::milliseconds(2)) || Clock::now() >= until)
            break;
    }

    // With no response (dropped or timed out) the Answer keeps status None and no http_status.
    Answer answer;
    auto response = exchange->response();
    if (!response)
        return answer;
    answer.http_status = response->status;
    answer.headers = response->headers;
    answer.body.assign(response->body.begin(), response->body.end());
    answer.content_type = std::string(answer.header("Content-Type").value_or(""));
    // Success needs a Corvane-Response header equal to "ok"; a missing header or any other value
    // counts as Failure.
    answer.status = answer.header("Corvane-Response") == "ok" ? Answer::Success : Answer::Failure;
    return answer;
}

std::vector<std::string> HeadlessApp::post(std::string text, std::string page_url, std::chrono::milliseconds deadline)
{
    // The predicate accepts any script, so post returns after the first pump that shows at least
    // one new script.
    return post_until(std::move(text), std::move(page_url), deadline, [](const std::string&) { return true; });
}

std::vector<std::string> HeadlessApp::post_until(std::string text, std::string page_url,
    std::chrono::milliseconds deadline, const std::function<bool(const std::string&)>& done)
{
    auto const url = page_url.empty() ? this->page_url() : page_url;
    auto const* record = m_state->platform.webview(m_state->webview);
    // Without a web view record nothing is posted and no scripts are returned.
    if (!record)
        return {};
    // The page posting is the one now loaded in the web view. Loading it may make the
    // application evaluate scripts of its own; those are not part of the answer.
    if (record->url != url) {
        // The load is pumped before `before` is taken, so scripts evaluated by loading the page
        // fall outside the answer.
        m_state->platform.load_url(m_state->webview, url);
        pump();
    }
    auto const before = evaluated_scripts().size();
    m_state->platform.post_ipc_message(m_state->webview, std::move(text));

    auto const until = Clock::now() + deadline;
    // Everything evaluated after `before` is copied out again on each round.
    auto const new_scripts = [&] {
        auto const& scripts = evaluated_scripts();
        return std::vector<std::string>(scripts.begin() + static_cast<std::ptrdiff_t>(before), scripts.end());
    };
    while (true) {
        pump();
        auto const scripts = new_scripts();
        // All new scripts are returned, including those that do not satisfy `done`; at the
        // deadline this may be an empty list.
        if (std::ranges::any_of(scripts, done) || Clock::now() >= until)
            return scripts;
        // The sleep gives task-pool threads time between pumps.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

Answer HeadlessApp::invoke(std::string_view cmd, const Json& args, const CallOptions& options)
{
    if (options.road == Road::Scheme)
        return send(scheme_request(cmd, args, options), options.deadline);

    Json headers = Json::object();
    for (auto const& [name, value] : options.headers)
        headers[name] = value;
    // The message road carries the invoke key in the posted body rather than in a header, and
    // headers become an object, so a repeated name keeps its last value.
    Json message = {
        { "cmd", cmd },
        { "callback", options.callback },
        { "error", options.error },
        { "payload", args },
        { "options", { { "headers", headers }, { "customProtocolIpcBlocked", true } } },
        { "__CORVANE_INVOKE_KEY__", options.invoke_key.value_or(invoke_key()) },
    };
    // Only a runCallback for this call's success or error id ends the wait; other scripts
    // evaluated meanwhile do not.
    auto const answers_this_call = [&](const std::string& script) {
        auto const callback = read_callback_script(script);
        return callback && (callback->first == options.callback || callback->first == options.error);
    };
    auto const scripts = post_until(message.dump(), options.from, options.deadline, answers_this_call);

    Answer answer;
    // The first script answering this call decides the answer; its id chooses Success or Failure.
    for (auto const& script : scripts) {
        auto callback = read_callback_script(script);
        if (!callback || (callback->first != options.callback && callback->first != options.error))
            continue;
        answer.status = callback->first == options.callback ? Answer::Success : Answer::Failure;
        answer.script = script;
        auto& value = callback->second;
        constexpr std::string_view parse_open = "JSON.parse('";
        if (value.starts_with(parse_open) && value.ends_with("')")) {
            answer.via_json_parse = true;
            auto const quoted = std::string_view(value).substr(parse_open.size(), value.size() - parse_open.size() - 2);
            for (std::size_t i = 0; i < quoted.size(); ++i) {
                if (quoted[i] == '\\' && i + 1 < quoted.size())
                    ++i;
                answer.body.push_back(quoted[i]);
            }
        } else {
            // Any other value form is already the JSON text and is taken as is.
            answer.body = std::move(value);
        }
        break;
    }
    // If no script answered this call, status stays None and the body stays empty.
    return answer;
}

Answer HeadlessApp::invoke_raw(std::string_view cmd, support::Bytes body, const CallOptions& options)
{
    // The JSON request is built first and its Content-Type is rewritten case-insensitively,
    // including one passed in options.headers.
    auto request = scheme_request(cmd, Json::object(), options);
    for (auto& [name, value] : request.headers) {
        if (same_header_name(name, "Content-Type"))
            value = "application/octet-stream";
    }
    request.body = std::move(body);
    return send(std::move(request), options.deadline);
}

// Every other option keeps its default, including the real invoke key and callback ids 1 and 2.
Answer HeadlessApp::invoke_from(std::string_view from, std::string_view cmd, const Json& args, Road road)
{
    CallOptions options;
    options.road = road;
    options.from = std::string(from);
    return invoke(cmd, args, options);
}

}
