// Page-bridge round trips of QDX Desktop next to the bare WebKitGTK roads, in one run. The
// driver starts this program twice more, once per measured side (--bare, then --qdx), each in
// a process of its own with the same environment; each side prints its figures, and the driver
// prints them side by side with every bridge figure's ratio to the bare road of the same run.
// Sequential round trips are timed on the native side (the gap between consecutive arrivals),
// since the engine's performance.now() ticks in whole milliseconds.
//
// Needs an X server and a D-Bus session, like the program itself:
//   dbus-run-session --config-file=tests/env/session-bus.conf -- xvfb-run -a -s "-screen 0 1280x1024x24" build/<dir>/bench/roundtrip/roundtrip_bench [--rounds N] [--quick] [--unsandboxed]
// The two sides run alternately N times (default 3) and every figure is the median of its N
// values, which spreads the machine's changing load over both sides alike. --quick runs a tenth
// of the calls, to check the bench itself. The bare web content runs in WebKit's sandbox, as QDX
// Desktop runs its own, so that like is measured against like; --unsandboxed runs it outside,
// to see what the sandbox costs. --probe runs only the measured side with the probe pages,
// which print (lines "PROBE ...") what each page-side step of a call costs. A side run alone
// (--bare or --qdx, under the same two wrappers) takes --only scheme|dressed|message and
// --calls N: its page then makes only N sequential calls of that road, so that
// `perf stat` over two such runs with different N gives the cost of one call in CPU time,
// system calls and context switches, which a loaded machine does not blur. --qdx --only loads
// runs only the loads of the page's waits (section f), to profile them alone. --qdx --only raw
// makes the bare page's dressed request by hand from the bridge's page (no page scripts on the
// way, the same web view and native road), and --qdx --only compare alternates batches of those
// hand-made requests, of calls through the transport script alone and of calls through invoke,
// timed natively like the rest: what the page scripts add to a round trip, under one load.
#include "bench/roundtrip/measured.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using nlohmann::json;
using qdx::bench::Counts;

// Software rendering without GPU or accessibility bus, as the GUI tests run; both sides alike.
void set_environment()
{
    for (auto const* setting : { "GDK_BACKEND=x11", "NO_AT_BRIDGE=1", "LIBGL_ALWAYS_SOFTWARE=1",
             "WEBKIT_DISABLE_COMPOSITING_MODE=1", "WEBKIT_DISABLE_DMABUF_RENDERER=1" }) {
        std::string const text = setting;
        auto const equals = text.find('=');
        setenv(text.substr(0, equals).c_str(), text.substr(equals + 1).c_str(), 1);
    }
}

std::optional<json> run_side(const std::string& self, const std::string& side, bool quick, bool sandboxed)
{
    std::string const command = "'" + self + "' " + side + (quick ? " --quick" : "") + (sandboxed ? "" : " --unsandboxed");
    FILE* child = popen(command.c_str(), "r");
    if (!child)
        return std::nullopt;
    std::optional<json> figures;
    char line[1 << 16];
    while (std::fgets(line, sizeof line, child)) {
        std::string const text = line;
        if (text.starts_with("RESULT "))
            figures = json::parse(text.substr(7), nullptr, false);
    }
    int const status = pclose(child);
    if (figures && figures->is_discarded())
        figures.reset();
    if (!figures)
        std::fprintf(stderr, "%s printed no figures (exit status %d)\n", side.c_str(), status);
    return figures;
}

// Every figure as the median of its values over the rounds.
json medians(const std::vector<json>& rounds)
{
    json merged = json::object();
    for (auto const& [name, value] : rounds.front().items()) {
        if (!value.is_number())
            continue;
        std::vector<double> values;
        for (auto const& round : rounds) {
            if (round.contains(name) && round[name].is_number())
                values.push_back(round[name].get<double>());
        }
        merged[name] = qdx::bench::quantile(values, 0.5);
    }
    return merged;
}

double figure(const json& figures, const std::string& name)
{
    auto const found = figures.find(name);
    return found != figures.end() && found->is_number() ? found->get<double>() : 0.0;
}

struct Printer {
    const json& bare;
    const json& qdx;

    void heading(const char* text) const { std::printf("\n%s\n", text); }
    void bare_row(const char* what, const std::string& name, const char* unit) const
    {
        std::printf("  %-44s %12.1f %-10s\n", what, figure(bare, name), unit);
    }
    // A bridge figure, the bare figure it is measured against, and their ratio.
    void row(const char* what, const std::string& name, const std::string& against, const char* unit) const
    {
        double const ours = figure(qdx, name);
        double const theirs = figure(bare, against);
        double const ratio = theirs > 0 ? ours / theirs : 0;
        std::printf("  %-44s %12.1f %-10s %5.2fx of bare %s\n", what, ours, unit, ratio, against.c_str());
    }
};

std::string verdict(bool met) { return met ? "met" : "MISSED"; }

}

int main(int argc, char** argv)
{
    std::string mode;
    bool quick = false;
    bool sandboxed = true;
    int rounds = 3;
    std::string only;
    std::size_t calls = 0;
    for (int index = 1; index < argc; ++index) {
        std::string const argument = argv[index];
        if (argument == "--quick")
            quick = true;
        else if (argument == "--unsandboxed")
            sandboxed = false;
        else if (argument == "--rounds" && index + 1 < argc)
            rounds = std::atoi(argv[++index]);
        else if (argument == "--only" && index + 1 < argc)
            only = argv[++index];
        else if (argument == "--calls" && index + 1 < argc)
            calls = std::strtoul(argv[++index], nullptr, 10);
        else
            mode = argument;
    }
    Counts counts;
    if (quick) {
        counts.calls /= 10;
        counts.pushes /= 10;
        counts.emits /= 10;
        for (auto& stream : counts.streams)
            stream.count = std::max<std::size_t>(stream.count / 10, 2);
    }
    counts.only = only;
    if (calls > 0)
        counts.calls = calls;
    // A side run alone sets the same environment as the driver gives its children.
    if (mode == "--bare") {
        set_environment();
        return qdx::bench::run_bare(counts, sandboxed);
    }
    if (mode == "--qdx") {
        set_environment();
        return qdx::bench::run_qdx(counts);
    }
    // The probe pages only, on the measured side: where the page-side time of a call goes.
    if (mode == "--probe") {
        set_environment();
        return qdx::bench::run_qdx(counts, true);
    }
    if (!mode.empty() || rounds < 1) {
        std::fprintf(stderr, "usage: roundtrip_bench [--rounds N >= 1] [--quick] [--unsandboxed] | --probe [--quick] | --bare|--qdx [--only ROAD] [--calls N]\n");
        return 2;
    }

    set_environment();
    char self[4096];
    auto const length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return 1;
    self[length] = '\0';
    std::vector<json> bare_rounds;
    std::vector<json> qdx_rounds;
    for (int round = 0; round < rounds; ++round) {
        for (auto const& [side, into] : { std::pair { "--bare", &bare_rounds }, std::pair { "--qdx", &qdx_rounds } }) {
            auto figures = run_side(self, side, quick, sandboxed);
            if (!figures)
                return 1;
            if (figures->contains("faults")) {
                std::fprintf(stderr, "%s faults: %s\n", side, (*figures)["faults"].dump().c_str());
                return 1;
            }
            into->push_back(std::move(*figures));
        }
    }
    auto const bare = medians(bare_rounds);
    auto const qdx = medians(qdx_rounds);

    std::printf("Page-bridge round trips, one run: medians of %d alternating rounds; %zu calls per figure, %zu in "
                "flight for calls/s; sequential round trips timed natively (gap between consecutive arrivals); bare "
                "web content %s\n",
        rounds, counts.calls, counts.in_flight, sandboxed ? "sandboxed like ours" : "not sandboxed (ours is)");
    Printer const print { bare, qdx };
    print.heading("(a) bare WebKitGTK roads");
    print.bare_row("custom scheme POST, sequential p50", "scheme_seq_p50_us", "us");
    print.bare_row("custom scheme POST, sequential p99", "scheme_seq_p99_us", "us");
    print.bare_row("custom scheme POST, 64 in flight", "scheme_par_calls_per_s", "calls/s");
    print.bare_row("custom scheme POST, 1 MiB answers", "scheme_big_mb_per_s", "MB/s");
    print.bare_row("same, with the bridge's headers, seq. p50", "dressed_seq_p50_us", "us");
    print.bare_row("same, with the bridge's headers, seq. p99", "dressed_seq_p99_us", "us");
    print.bare_row("same, with the bridge's headers, 64 in flight", "dressed_par_calls_per_s", "calls/s");
    print.bare_row("script message + evaluate, sequential p50", "message_seq_p50_us", "us");
    print.bare_row("script message + evaluate, sequential p99", "message_seq_p99_us", "us");
    print.bare_row("script message + evaluate, 64 in flight", "message_par_calls_per_s", "calls/s");
    print.bare_row("script message + evaluate, 1 MiB answers", "message_big_mb_per_s", "MB/s");
    print.bare_row("evaluate push, 16 B", "push_small_events_per_s", "events/s");
    print.bare_row("evaluate push, 1 MiB", "push_big_mb_per_s", "MB/s");

    print.heading("(b) plugin:app|name through __CORVANE_INTERNALS__.invoke");
    print.row("ipc road, sequential p50", "ipc_seq_p50_us", "scheme_seq_p50_us", "us");
    print.row("ipc road, sequential p99", "ipc_seq_p99_us", "scheme_seq_p99_us", "us");
    print.row("ipc road, 64 in flight", "ipc_par_calls_per_s", "scheme_par_calls_per_s", "calls/s");
    print.row("ipc road, sequential p50", "ipc_seq_p50_us", "dressed_seq_p50_us", "us");
    print.row("ipc road, native part (arrival to answer) p50", "ipc_seq_native_p50_us", "scheme_seq_p50_us", "us");
    print.row("ipc road, native part (arrival to answer) p99", "ipc_seq_native_p99_us", "scheme_seq_p50_us", "us");
    print.row("ipc road, 64 in flight", "ipc_par_calls_per_s", "dressed_par_calls_per_s", "calls/s");
    print.row("message road, sequential p50", "message_seq_p50_us", "message_seq_p50_us", "us");
    print.row("message road, sequential p99", "message_seq_p99_us", "message_seq_p99_us", "us");
    print.row("message road, 64 in flight", "message_par_calls_per_s", "message_par_calls_per_s", "calls/s");

    print.heading("(c) plugin:window|inner_size (task pool), ipc road");
    print.row("sequential p50", "inner_size_seq_p50_us", "scheme_seq_p50_us", "us");
    print.row("sequential p99", "inner_size_seq_p99_us", "scheme_seq_p99_us", "us");
    print.row("64 in flight", "inner_size_par_calls_per_s", "scheme_par_calls_per_s", "calls/s");

    print.heading("(d) channel streams (raw: parked and fetched from 1 KiB; json 1 KiB: inline)");
    for (auto const& stream : counts.streams) {
        auto const name = stream.name();
        std::string const what = stream.kind + " " + std::to_string(stream.size / 1024) + " KiB x "
            + std::to_string(stream.count);
        print.row((what + ", messages").c_str(), name + "_messages_per_s", "push_small_events_per_s", "msg/s");
        print.row((what + ", bytes").c_str(), name + "_mb_per_s", stream.parked() ? "scheme_big_mb_per_s" : "push_big_mb_per_s", "MB/s");
    }

    print.heading("(e) emit from native code to page listeners");
    for (auto const listeners : { 1, 10, 100 }) {
        std::string const what = "emit to " + std::to_string(listeners) + " listener(s)";
        print.row(what.c_str(), "emit_" + std::to_string(listeners) + "_events_per_s", "push_small_events_per_s", "events/s");
    }

    print.heading("(f) the page's longest waits under load: 10 ms timer / animation frames");
    struct Load {
        const char* name;
        const char* what;
        const char* bare;
    };
    static constexpr Load loads[] = {
        { "calls", "4000 calls, 256 in flight", "calls" },
        { "raw", "a raw channel, 200 x 64 KiB", nullptr },
        { "json", "a JSON channel, 2000 x 1 KiB", "push" },
        { "all", "all three at once", nullptr },
    };
    for (auto const& load : loads) {
        auto const waits = [](const json& side, const std::string& name) {
            return std::pair { figure(side, "load_" + name + "_timer_ms"), figure(side, "load_" + name + "_frame_ms") };
        };
        auto const [timer, frame] = waits(qdx, load.name);
        std::printf("  %-44s %8.1f ms / %6.1f ms", load.what, timer, frame);
        if (load.bare) {
            auto const [bare_timer, bare_frame] = waits(bare, load.bare);
            std::printf("   bare %s: %.1f ms / %.1f ms", load.bare, bare_timer, bare_frame);
        }
        std::printf("\n");
    }
    double const timer = figure(qdx, "load_all_timer_ms");
    std::printf("  %-44s %s (%.1f ms)\n", "goal: the timer waits <= 50 ms under all three", verdict(timer > 0 && timer <= 50).c_str(), timer);

    std::printf("\nCORS preflights seen on the ipc road: %.0f\n", figure(qdx, "preflights"));
    // The speed goals: each a bridge figure against its bare road, as a ratio bound.
    struct Goal {
        const char* what;
        const char* name;
        const char* against;
        bool at_most;
        double bound;
    };
    static constexpr Goal goals[] = {
        { "ipc road, sequential p50", "ipc_seq_p50_us", "scheme_seq_p50_us", true, 1.15 },
        { "ipc road, 64 in flight", "ipc_par_calls_per_s", "scheme_par_calls_per_s", false, 0.95 },
        { "message road, sequential p50", "message_seq_p50_us", "message_seq_p50_us", true, 1.2 },
        { "task-pool command, sequential p50", "inner_size_seq_p50_us", "scheme_seq_p50_us", true, 1.3 },
        { "channel, JSON 1 KiB messages", "stream_json_1024_messages_per_s", "push_small_events_per_s", false, 0.9 },
        { "channel, raw 1 MiB bytes", "stream_raw_1048576_mb_per_s", "scheme_big_mb_per_s", false, 0.9 },
        { "emit to 1 listener", "emit_1_events_per_s", "push_small_events_per_s", false, 0.8 },
    };
    std::printf("\ngoals (ratio to the bare road):\n");
    for (auto const& goal : goals) {
        double const theirs = figure(bare, goal.against);
        double const ratio = theirs > 0 ? figure(qdx, goal.name) / theirs : 0;
        bool const met = goal.at_most ? ratio <= goal.bound : ratio >= goal.bound;
        std::printf("  %-44s %s %.2fx: %-6s (%.2fx)\n", goal.what, goal.at_most ? "<=" : ">=", goal.bound,
            verdict(met).c_str(), ratio);
    }
    return 0;
}
