// Start-up cost of qdx-desktop next to a bare WebKitGTK window (minimal_webview) showing the same
// page from the same loopback gateway. For each program and each of N runs (default 10): start
// it, wait until its page has finished loading (the page fetches "/loaded" from its window's load
// event, so the server sees the moment), read the UI process's peak resident size (VmHWM), end
// it. Prints the medians.
//
// Then the time links take, N runs each:
// - a cold start with a qdx:// link: from the launch to the program's own listener printing the
//   link ("Deep link received: ..."), next to the minimal program's start-to-load time;
// - a link opened while the program runs: from the launch of the second process (which hands
//   the link to the running instance and ends) to the running page's "deep-link://new-url"
//   listener firing (it fetches "/deep-link/<payload>", so the server sees the moment).
//
// Needs an X server and a D-Bus session, like the program itself:
//   dbus-run-session --config-file=tests/env/session-bus.conf -- xvfb-run -a -s "-screen 0 1280x1024x24" build/<dir>/bench/startup/startup_bench [runs]
#include "tests/program/child_process.hpp"
#include "tests/program/gateway_stand_in.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qdx::test::Clock;

constexpr auto load_deadline = 120s;

struct Sample {
    double milliseconds;
    long peak_rss_kib;
};

struct Subject {
    std::string name;
    std::string program;
    std::vector<std::string> arguments;
};

template <typename T> T median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    auto const middle = values.size() / 2;
    if (values.size() % 2 == 1)
        return values[middle];
    return (values[middle - 1] + values[middle]) / 2;
}

// A fresh folder for one run, removed after it: the run's data (cookies, storage) and caches go
// there, so every run starts cold and none writes into the user's own ~/.local/share or ~/.cache.
class RunFolder {
public:
    RunFolder()
    {
        char directory[] = "/tmp/qdx-startup-bench-XXXXXX";
        if (!::mkdtemp(directory))
            return;
        m_path = directory;
        std::error_code error;
        if (!std::filesystem::create_directory(data(), error) || !std::filesystem::create_directory(cache(), error))
            remove();
    }
    ~RunFolder() { remove(); }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    bool ready() const { return !m_path.empty(); }
    std::filesystem::path data() const { return m_path / "data"; }
    std::filesystem::path cache() const { return m_path / "cache"; }

private:
    void remove()
    {
        if (m_path.empty())
            return;
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
        m_path.clear();
    }

    std::filesystem::path m_path;
};

// Software rendering without GPU or accessibility bus, as the GUI tests run, and the run's own
// data and cache folders; both programs get the same environment.
std::vector<std::string> child_environment(const RunFolder& folder)
{
    return qdx::test::environment_with({},
        { "GDK_BACKEND=x11", "NO_AT_BRIDGE=1", "LIBGL_ALWAYS_SOFTWARE=1", "WEBKIT_DISABLE_COMPOSITING_MODE=1",
            "WEBKIT_DISABLE_DMABUF_RENDERER=1", "XDG_DATA_HOME=" + folder.data().string(),
            "XDG_CACHE_HOME=" + folder.cache().string() });
}

double milliseconds_since(Clock::time_point start, Clock::time_point end)
{
    return std::chrono::duration<double, std::milli>(end - start).count();
}

std::optional<Sample> run_once(qdx::test::GatewayStandIn& gateway, const Subject& subject)
{
    gateway.clear();
    RunFolder const folder;
    if (!folder.ready()) {
        std::fprintf(stderr, "%s: cannot make a temporary folder for the run\n", subject.name.c_str());
        return std::nullopt;
    }
    auto const environment = child_environment(folder);
    auto const started = Clock::now();
    qdx::test::ChildProcess child(subject.program, environment, subject.arguments);
    if (!child.started()) {
        std::fprintf(stderr, "%s: cannot start %s\n", subject.name.c_str(), subject.program.c_str());
        return std::nullopt;
    }
    auto const loaded = gateway.wait_for("/loaded", 1, load_deadline);
    auto const peak = qdx::test::peak_rss_kib(child.pid());
    child.stop();
    if (!loaded || !peak) {
        std::fprintf(stderr, "%s: the page did not finish loading (%s); standard error:\n%s\n", subject.name.c_str(),
            qdx::test::describe(child.wait(0ms)).c_str(), child.standard_error().c_str());
        return std::nullopt;
    }
    return Sample { milliseconds_since(started, loaded->arrived), *peak };
}

}

// A cold start with a link: launch to the program's own listener printing it.
std::optional<double> cold_link_once(const std::string& program, int run)
{
    RunFolder const folder;
    if (!folder.ready())
        return std::nullopt;
    std::string const link = "qdx://open?cold=" + std::to_string(run);
    auto const started = Clock::now();
    qdx::test::ChildProcess child(program, child_environment(folder), { link });
    if (!child.started())
        return std::nullopt;
    auto const deadline = started + load_deadline;
    while (child.standard_output().find("Deep link received") == std::string::npos) {
        if (Clock::now() >= deadline || !child.running()) {
            std::fprintf(stderr, "cold start with a link: no line (%s); standard error:\n%s\n",
                qdx::test::describe(child.wait(0ms)).c_str(), child.standard_error().c_str());
            return std::nullopt;
        }
        std::this_thread::sleep_for(1ms);
    }
    double const elapsed = milliseconds_since(started, Clock::now());
    child.stop();
    return elapsed;
}

// Links opened while the program runs: each run launches a second process with a link and
// measures until the running page's listener reports it.
std::optional<std::vector<double>> warm_links(const std::string& program, std::uint16_t port, int runs)
{
    qdx::test::GatewayStandIn gateway(port, std::string(qdx::test::listening_page));
    if (!gateway.ready())
        return std::nullopt;
    RunFolder const folder;
    if (!folder.ready())
        return std::nullopt;
    auto const environment = child_environment(folder);
    qdx::test::ChildProcess running(program, environment, {});
    if (!running.started() || !gateway.wait_for("/listening", 1, load_deadline)) {
        std::fprintf(stderr, "links while running: the page never listened; standard error:\n%s\n",
            running.standard_error().c_str());
        return std::nullopt;
    }
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        std::string const link = "qdx://open?warm=" + std::to_string(run);
        auto const path = qdx::test::deep_link_report_path("[\"" + link + "\"]");
        auto const started = Clock::now();
        qdx::test::ChildProcess second(program, environment, { link });
        auto const reported = gateway.wait_for(path, 1, load_deadline);
        auto const ended = second.wait(std::chrono::milliseconds(load_deadline));
        if (!reported || !ended) {
            std::fprintf(stderr, "links while running: %s was not reported (second launch: %s)\n", link.c_str(),
                qdx::test::describe(ended).c_str());
            return std::nullopt;
        }
        times.push_back(milliseconds_since(started, reported->arrived));
    }
    running.stop();
    return times;
}

// The value 90 % of `values` do not exceed (nearest rank).
double p90(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    auto const rank = static_cast<std::size_t>(std::ceil(0.9 * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

int main(int argc, char** argv)
{
    int runs = 10;
    if (argc > 1)
        runs = std::atoi(argv[1]);
    if (runs < 1) {
        std::fprintf(stderr, "usage: startup_bench [runs >= 1]\n");
        return 2;
    }
    auto gateway = std::make_optional<qdx::test::GatewayStandIn>(QDX_STARTUP_BENCH_PORT);
    if (!gateway->ready()) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", QDX_STARTUP_BENCH_PORT);
        return 1;
    }
    std::string const page = "http://127.0.0.1:" + std::to_string(QDX_STARTUP_BENCH_PORT) + "/login";
    std::vector<Subject> const subjects {
        { "qdx-desktop", QDX_STARTUP_PROGRAM, {} },
        { "minimal WebKitGTK", QDX_MINIMAL_WEBVIEW, { page } },
    };

    std::vector<std::vector<Sample>> samples(subjects.size());
    // Alternating the programs run by run spreads the machine's changing load over both alike.
    for (int run = 0; run < runs; ++run) {
        for (std::size_t index = 0; index < subjects.size(); ++index) {
            auto sample = run_once(*gateway, subjects[index]);
            if (!sample)
                return 1;
            samples[index].push_back(*sample);
        }
    }

    std::printf("%d runs each, page %s\n", runs, page.c_str());
    std::printf("%-20s %28s %26s\n", "program", "start to load-finished (ms)", "UI process VmHWM (MiB)");
    for (std::size_t index = 0; index < subjects.size(); ++index) {
        std::vector<double> times;
        std::vector<long> peaks;
        for (auto const& sample : samples[index]) {
            times.push_back(sample.milliseconds);
            peaks.push_back(sample.peak_rss_kib);
        }
        std::printf("%-20s %28.0f %26.1f\n", subjects[index].name.c_str(), median(times),
            static_cast<double>(median(peaks)) / 1024.0);
    }

    // The links, with the same gateway for the cold starts and the listening page for the rest.
    std::vector<double> cold;
    for (int run = 0; run < runs; ++run) {
        auto const elapsed = cold_link_once(QDX_STARTUP_PROGRAM, run);
        if (!elapsed)
            return 1;
        cold.push_back(*elapsed);
    }
    gateway.reset();
    auto const warm = warm_links(QDX_STARTUP_PROGRAM, QDX_STARTUP_BENCH_PORT, runs);
    if (!warm)
        return 1;
    std::vector<double> minimal;
    for (auto const& sample : samples[1])
        minimal.push_back(sample.milliseconds);
    double const cold_ratio = median(cold) / median(minimal);
    std::printf("\nlinks, %d runs each                                      p50 (ms)  p90 (ms)\n", runs);
    std::printf("%-52s %9.1f %9.1f   %.2fx the minimal program's start to load (goal <= 1.1x: %s)\n",
        "cold start with a link, launch to the line", median(cold), p90(cold), cold_ratio,
        cold_ratio <= 1.1 ? "met" : "MISSED");
    std::printf("%-52s %9.1f %9.1f   goal p50 < 50 ms: %s\n", "link while running, launch to the page's listener",
        median(*warm), p90(*warm), median(*warm) < 50 ? "met" : "MISSED");
    return 0;
}
