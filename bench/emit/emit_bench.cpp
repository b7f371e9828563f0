// What one emit costs the native side when many listen: the payload normalised once, the
// delivery script built and handed to the web view of the page listeners, and every native
// callback called. The application is the real one (compiled-in context, builder and plugins)
// on the headless backend; the emit is made on the main thread, where system events are
// emitted, so the script reaches the web view at once and no loop turn is counted.
//
// Run: cmake --preset bench && cmake --build build/bench --target emit_bench
//      && build/bench/bench/emit/emit_bench
#include "context/generated_context.hpp"
#include "core/app.hpp"
#include "core/app_manager.hpp"
#include "core/builder.hpp"
#include "core/emitter.hpp"
#include "plugins/core_families.hpp"
#include "runtime/headless/headless_platform.hpp"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

using namespace corvane;

constexpr std::string_view event_name = "qdx://bench";

// The application with its window `main`, started on this thread.
struct Application {
    runtime::headless::HeadlessPlatform platform;
    std::optional<App> app;

    Application()
    {
        auto builder = plugins::core_builder();
        if (!builder)
            broken(builder.error().text());
        auto built = std::move(*builder).build(qdx::make_context(), platform);
        if (!built)
            broken(built.error().text());
        app.emplace(std::move(*built));
        platform.start(app->event_handler());
        platform.pump_until_idle();
    }

    ~Application()
    {
        (void)app->handle().runtime().request_exit(0);
        platform.pump_until_idle();
        if (platform.running())
            platform.exit(0);
        platform.pump_until_idle();
    }

    AppManager& manager() { return app->handle().manager(); }

    [[noreturn]] static void broken(const std::string& text)
    {
        std::fprintf(stderr, "emit bench: %s\n", text.c_str());
        std::abort();
    }
};

// Arguments: page listeners (all in the web view `main`), native listeners.
void emit_to_listeners(benchmark::State& state)
{
    Application application;
    auto& manager = application.manager();
    auto const webview = manager.webview("main");
    if (!webview)
        Application::broken("no web view `main`");
    auto const name = event::EventName::parse(std::string(event_name));
    for (std::int64_t index = 0; index < state.range(0); ++index) {
        if (!event::listen_js(*webview, webview->page(), *name, event::EventTarget::any(), static_cast<std::uint32_t>(index)))
            Application::broken("a page listener could not be registered");
    }
    std::uint64_t calls = 0;
    for (std::int64_t index = 0; index < state.range(1); ++index) {
        manager.listeners().listen(
            std::string(event_name), event::EventTarget::any(), [&calls](const event::Event&) { ++calls; });
    }
    Json const payload = { { "width", 1280 }, { "height", 720 } };

    for (auto _ : state) {
        auto emitted = event::emit(manager, event_name, payload);
        benchmark::DoNotOptimize(emitted);
    }
    state.counters["native_calls"] = benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kAvgIterations);
    // The last delivery script lists every page listener: its id array has one comma fewer.
    auto const* record = application.platform.webview(webview->dispatcher().id());
    if (state.range(0) > 0 && record && !record->evaluated_scripts.empty()) {
        auto const& script = record->evaluated_scripts.back();
        auto const open = script.rfind('[');
        auto const listed = std::count(script.begin() + static_cast<std::ptrdiff_t>(open), script.end(), ',') + 1;
        state.counters["page_ids"] = static_cast<double>(listed);
    }
}

BENCHMARK(emit_to_listeners)->ArgNames({ "page", "native" })->Args({ 100, 100 })->Args({ 100, 0 })->Args({ 0, 100 });

}
