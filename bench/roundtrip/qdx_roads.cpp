// The measured side of the round-trip bench: QDX Desktop as it starts for real (the program's
// builder, plugins and compiled-in context, the GTK loop), its main window showing the bench
// pages from loopback so they count as local, and one bench-only plugin `bench` with its grant:
//   mark    {phase}                       sets a phase mark on the timeline; "end" ends the loop
//   stream  {channel, kind, size, count}  sends count messages of size bytes ("raw" bytes or a
//                                         "json" string) through the page's channel, from the
//                                         task pool, then lets the channel go
//   emit    {event, count}                emits count events to every listener of the event
//   note    {text}                        prints "PROBE <text>" (the probe pages' findings)
//   figure  {name, value}                 a figure the page measured itself (its timers' waits)
//   key                                   answers the invoke key (the probe pages' hand-made calls)
// The pages are pages/scheme.html (the `ipc` road, then channels and events) and
// pages/message.html (served with a policy that refuses the scheme, so calls take the message
// road). With --probe the pages are pages/probe.html and pages/message_probe.html instead, which
// print where a call's page-side time goes.
#include "bench/roundtrip/measured.hpp"
#include "bench/roundtrip/timing_platform.hpp"

#include "app/start.hpp"
#include "core/app_manager.hpp"
#include "core/builder.hpp"
#include "core/channel.hpp"
#include "core/command_plugin.hpp"
#include "core/emitter.hpp"
#include "ipc/runtime_authority.hpp"
#include "runtime/gtk/gtk_platform.hpp"
#include "tests/harness/local_grants.hpp"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stop_token>
#include <thread>

namespace qdx::bench {

namespace {

    using namespace corvane;

    struct RunState {
        std::mutex mutex;
        std::condition_variable_any ended;
        bool end { false };
        std::string failure;
        std::map<std::string, double> page_figures;
    };

    class BenchPlugin final : public CommandPlugin {
    public:
        BenchPlugin(Timeline& timeline, std::shared_ptr<RunState> state)
            : CommandPlugin("bench")
        {
            add_command("mark", [this, &timeline, state](ipc::Invoke& invoke) {
                auto const args = arguments(invoke);
                auto phase = args.required<std::string>("phase");
                if (!phase)
                    return invoke.resolver.invoke_error(phase.error());
                timeline.mark(*phase);
                invoke.resolver.resolve(Json());
                if (*phase != "end" && *phase != "fault")
                    return;
                {
                    std::lock_guard const lock(state->mutex);
                    state->end = true;
                    if (*phase == "fault") {
                        auto const text = args.optional<std::string>("text");
                        state->failure = "the page failed: " + (text && *text ? **text : std::string("?"));
                    }
                }
                state->ended.notify_all();
                (void)app().runtime().request_exit(0);
            });
            // The probe pages' commands: a line on standard output, and the invoke key so that a
            // page can make bridge calls by hand.
            add_command("note", [](ipc::Invoke& invoke) {
                auto const text = arguments(invoke).required<std::string>("text");
                if (!text)
                    return invoke.resolver.invoke_error(text.error());
                std::printf("PROBE %s\n", text->c_str());
                std::fflush(stdout);
                invoke.resolver.resolve(Json());
            });
            add_command("figure", [state](ipc::Invoke& invoke) {
                auto const args = arguments(invoke);
                auto const name = args.required<std::string>("name");
                auto const value = args.required<double>("value");
                if (!name || !value)
                    return invoke.resolver.reject(Json("bad figure arguments"));
                {
                    std::lock_guard const lock(state->mutex);
                    state->page_figures[*name] = *value;
                }
                invoke.resolver.resolve(Json());
            });
            add_command("key", [this](ipc::Invoke& invoke) { invoke.resolver.resolve(Json(app().manager().invoke_key())); });
            add_command("stream", [](ipc::Invoke& invoke) {
                auto const args = arguments(invoke);
                auto channel = ipc::channel_argument(invoke, "channel");
                auto const kind = args.required<std::string>("kind");
                auto const size = args.required<std::size_t>("size");
                auto const count = args.required<std::size_t>("count");
                if (!channel || !kind || !size || !count)
                    return invoke.resolver.reject(Json("bad stream arguments"));
                spawn_command(invoke, [channel = std::move(*channel), raw = *kind == "raw", size = *size, count = *count]() mutable -> Result<Json> {
                    std::string const text = Json(std::string(size > 2 ? size - 2 : 0, 'x')).dump();
                    support::Bytes const bytes(size, 7);
                    for (std::size_t index = 0; index < count; ++index) {
                        auto sent = channel.send_body(
                            raw ? ipc::InvokeResponseBody::raw(bytes) : ipc::InvokeResponseBody::json(text));
                        if (!sent)
                            return fail(sent.error());
                    }
                    // The last handle goes with this task: the page receives the end marker.
                    { auto const last = std::move(channel); }
                    return Json();
                });
            });
            add_command("emit", [this](ipc::Invoke& invoke) {
                auto const args = arguments(invoke);
                auto const event = args.required<std::string>("event");
                auto const count = args.required<std::size_t>("count");
                if (!event || !count)
                    return invoke.resolver.reject(Json("bad emit arguments"));
                for (std::size_t index = 0; index < *count; ++index) {
                    auto emitted = event::emit(app().manager(), *event, Json(index));
                    if (!emitted)
                        return invoke.resolver.invoke_error(emitted.error());
                }
                invoke.resolver.resolve(Json());
            });
        }
    };

    // The compiled-in grants plus the bench commands, for local pages of the window `main`.
    Result<ipc::RuntimeAuthority> with_bench_grants(const ipc::RuntimeAuthority& authority)
    {
        std::vector<std::string> keys;
        for (auto const* command : { "mark", "stream", "emit", "note", "figure", "key" })
            keys.push_back(std::string("plugin:bench|") + command);
        return test::with_local_grants(authority, keys);
    }

    Result<Context> bench_context(const std::string& page)
    {
        auto context = qdx::make_context_on_thread();
        auto url = url::Url::parse(page);
        if (!url)
            return fail(Error::invalid_url(url.error()));
        context.config.build.frontend_dist = FrontendDist { std::move(*url) };
        auto authority = with_bench_grants(context.runtime_authority);
        if (!authority)
            return fail(authority.error());
        context.runtime_authority = std::move(*authority);
        return context;
    }

    // How the timeline names the arrivals of plugin:app|name on each road.
    constexpr char app_name_scheme[] = "scheme POST ipc://localhost/plugin%3Aapp%7Cname";
    constexpr char app_name_message[] = "\"cmd\":\"plugin:app|name\"";

    void collect(Figures& figures, const Timeline& timeline, const Counts& counts)
    {
        auto const calls = static_cast<double>(counts.calls);
        constexpr char inner_size_scheme[] = "scheme POST ipc://localhost/plugin%3Awindow%7Cinner_size";
        figures.sequential(timeline, "ipc_seq", app_name_scheme, counts.calls);
        figures.rate(timeline, "ipc_par", app_name_scheme, counts.calls, calls, "_calls_per_s");
        auto const native = timeline.answer_times("ipc_seq", app_name_scheme, "answered");
        figures.value("ipc_seq_native_p50_us", quantile(native, 0.5));
        figures.value("ipc_seq_native_p99_us", quantile(native, 0.99));
        figures.sequential(timeline, "inner_size_seq", inner_size_scheme, counts.calls);
        figures.rate(timeline, "inner_size_par", inner_size_scheme, counts.calls, calls, "_calls_per_s");
        figures.sequential(timeline, "message_seq", app_name_message, counts.calls);
        figures.rate(timeline, "message_par", app_name_message, counts.calls, calls, "_calls_per_s");
        for (auto const& stream : counts.streams) {
            auto const name = stream.name();
            auto const parked = stream.parked() ? stream.count : 0;
            figures.rate(timeline, name, "plugin%3A__CORVANE_CHANNEL__%7Cfetch", parked,
                static_cast<double>(stream.count), "_messages_per_s");
            figures.rate(timeline, name, "plugin%3A__CORVANE_CHANNEL__%7Cfetch", parked,
                static_cast<double>(stream.count * stream.size) / 1e6, "_mb_per_s");
        }
        for (auto const listeners : { 1, 10, 100 })
            figures.rate(timeline, "emit_" + std::to_string(listeners), "\x01", 0, static_cast<double>(counts.emits), "_events_per_s");
    }

}

int run_qdx(const Counts& counts, bool probe)
{
    auto gtk = runtime::gtk::GtkPlatform::create();
    if (!gtk) {
        std::fprintf(stderr, "qdx: no display (run under xvfb-run): %s\n", gtk.error().text().c_str());
        return 1;
    }
    Pages pages;
    if (!pages.ready()) {
        std::fprintf(stderr, "qdx: cannot serve the pages\n");
        return 1;
    }
    Timeline timeline;
    TimingPlatform platform(**gtk, timeline);
    auto state = std::make_shared<RunState>();

    auto builder = qdx::make_builder();
    builder.plugin(std::make_unique<BenchPlugin>(timeline, state));
    auto context = bench_context(pages.url((probe ? "/probe.html" : "/scheme.html") + counts.query()));
    if (!context) {
        std::fprintf(stderr, "qdx: %s\n", context.error().text().c_str());
        return 1;
    }
    auto app = std::move(builder).build(std::move(*context), platform);
    if (!app) {
        std::fprintf(stderr, "qdx: %s\n", app.error().text().c_str());
        return 1;
    }
    {
        std::jthread watchdog([&, handle = app->handle()](std::stop_token stop) {
            std::unique_lock lock(state->mutex);
            if (state->ended.wait_for(lock, stop, std::chrono::seconds(deadline_seconds), [&] { return state->end; })
                || stop.stop_requested())
                return;
            state->failure = "the pages did not finish before the deadline";
            (void)handle.runtime().request_exit(1);
        });
        (void)app->run();
    }

    Figures figures;
    if (!state->failure.empty())
        figures.fault(state->failure);
    else if (counts.only == "message")
        figures.sequential(timeline, "message_seq", app_name_message, counts.calls);
    else if (counts.only == "compare") {
        for (auto const* kind : { "raw_seq", "transport_seq", "ipc_seq" })
            figures.sequential_batches(timeline, kind, app_name_scheme);
    } else if (counts.only == "scheme" || counts.only == "raw")
        figures.sequential(timeline, "ipc_seq", app_name_scheme, counts.calls);
    else if (counts.only.empty() && !probe)
        collect(figures, timeline, counts);
    for (auto const& [name, value] : state->page_figures)
        figures.value(name, value);
    figures.value("preflights", static_cast<double>(platform.preflights()));
    print_figures(figures);
    return state->failure.empty() ? 0 : 1;
}

}
