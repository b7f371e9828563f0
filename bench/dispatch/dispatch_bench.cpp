// Native-side cost of the page bridge without WebKit: one page call from the arrival of its
// request to its answer (transport parsing, dispatch, the access check, the command and the
// answer), on each road, and one emit to many listeners. The real application runs on the
// headless backend (tests/harness HeadlessApp); each iteration hands the backend one request or
// emit and turns the loop until it is idle.
#include "core/app_manager.hpp"
#include "core/emitter.hpp"
#include "event/listeners.hpp"
#include "tests/harness/headless_app.hpp"

#include <benchmark/benchmark.h>

namespace {

using corvane::Json;
using corvane::test::HeadlessApp;

constexpr int listener_count = 100;

// plugin:app|name over the scheme road: a POST with the transport's headers, answered as JSON.
void scheme_call(benchmark::State& state)
{
    auto app = HeadlessApp::with_compiled_in_context();
    auto const request = app.scheme_request("plugin:app|name", Json::object());
    auto& platform = app.platform();
    for (auto _ : state) {
        auto exchange = platform.send_scheme_request(app.main_webview(), "ipc", request);
        platform.pump_until_idle();
        auto response = exchange->response();
        if (!response || response->status != 200) {
            state.SkipWithError("the call was not answered");
            break;
        }
        benchmark::DoNotOptimize(response);
    }
}

// The same call over the message road: a posted JSON text, answered by a callback script.
void message_call(benchmark::State& state)
{
    auto app = HeadlessApp::with_compiled_in_context();
    Json const message { { "cmd", "plugin:app|name" }, { "callback", 1 }, { "error", 2 }, { "payload", Json::object() },
        { "options", { { "customProtocolIpcBlocked", true } } }, { "__CORVANE_INVOKE_KEY__", app.invoke_key() } };
    auto const text = message.dump();
    auto& platform = app.platform();
    // The message road needs the application's page loaded in the web view.
    (void)app.post(text);
    auto const before = app.evaluated_scripts().size();
    for (auto _ : state) {
        platform.post_ipc_message(app.main_webview(), text);
        platform.pump_until_idle();
    }
    if (app.evaluated_scripts().size() - before != static_cast<std::size_t>(state.iterations()))
        state.SkipWithError("not every call was answered");
}

// The web view `main` with listener_count page listeners of "bench".
void listen_in_page(HeadlessApp& app)
{
    for (int index = 0; index < listener_count; ++index) {
        auto const answer = app.invoke("plugin:event|listen",
            Json { { "event", "bench" }, { "target", { { "kind", "Any" } } }, { "handler", 1000 + index } });
        if (answer.status != corvane::test::Answer::Success)
            std::abort();
    }
}

// One emit reaches every listener: one delivery script for the page (listing its listeners),
// then the native callbacks.
void emit(benchmark::State& state, bool page, bool native)
{
    auto app = HeadlessApp::with_compiled_in_context();
    auto& manager = app.handle().manager();
    if (page)
        listen_in_page(app);
    std::size_t heard = 0;
    if (native) {
        for (int index = 0; index < listener_count; ++index)
            manager.listeners().listen("bench", corvane::event::EventTarget::any(), [&heard](const corvane::event::Event&) { ++heard; });
    }
    app.pump();
    Json const payload { { "message", "hello" }, { "count", 3 } };
    auto const before = app.evaluated_scripts().size();
    for (auto _ : state) {
        if (!corvane::event::emit(manager, "bench", payload)) {
            state.SkipWithError("emit failed");
            break;
        }
        app.pump();
    }
    if (page && app.evaluated_scripts().size() - before != static_cast<std::size_t>(state.iterations()))
        state.SkipWithError("not every emit reached the page");
    if (native && heard != static_cast<std::size_t>(state.iterations()) * listener_count)
        state.SkipWithError("not every native listener heard every emit");
}

void emit_to_page_listeners(benchmark::State& state) { emit(state, true, false); }
void emit_to_native_listeners(benchmark::State& state) { emit(state, false, true); }
void emit_to_both(benchmark::State& state) { emit(state, true, true); }

}

BENCHMARK(scheme_call);
// The message road and the page deliveries keep every evaluated script: bounded iterations
// bound the memory.
BENCHMARK(message_call)->Iterations(200000);
BENCHMARK(emit_to_page_listeners)->Iterations(50000);
BENCHMARK(emit_to_native_listeners);
BENCHMARK(emit_to_both)->Iterations(50000);
