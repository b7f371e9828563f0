// Timeline: what the native side of a round-trip measurement saw, in order: the arrival of
// every page call (with a short label naming the call) and the phase marks the page sets
// between its runs. Round trips are timed here, on the native side, because the engine's
// performance.now() ticks in whole milliseconds: the gap between two consecutive arrivals of a
// sequential run is one complete round trip.
//
// Figures: a flat JSON object of name to number, printed by each measured program on one line
// beginning with "RESULT " and read back by the driver.
#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qdx::bench {

using Clock = std::chrono::steady_clock;

struct Arrival {
    Clock::time_point at;
    // "mark:<phase>" for a phase mark; otherwise a short excerpt that names the call.
    std::string label;
};

struct Phase {
    Clock::time_point begin;
    // The next mark: the page sets it once every call of the phase has been answered.
    Clock::time_point end;
    // Arrivals inside the phase whose label contains the needle.
    std::vector<Clock::time_point> arrivals;

    double seconds() const { return std::chrono::duration<double>(end - begin).count(); }
};

class Timeline {
public:
    void arrived(std::string label)
    {
        auto const at = Clock::now();
        std::lock_guard const lock(m_mutex);
        m_entries.push_back({ at, std::move(label) });
    }
    void mark(std::string_view phase)
    {
        // QDX_ROUNDTRIP_TRACE=1 shows how far a page got.
        if (std::getenv("QDX_ROUNDTRIP_TRACE"))
            std::fprintf(stderr, "mark %.*s\n", static_cast<int>(phase.size()), phase.data());
        arrived("mark:" + std::string(phase));
    }

    std::optional<Phase> phase(std::string_view name, std::string_view needle) const
    {
        std::lock_guard const lock(m_mutex);
        std::string const wanted = "mark:" + std::string(name);
        auto begin = std::find_if(m_entries.begin(), m_entries.end(), [&](const Arrival& entry) { return entry.label == wanted; });
        if (begin == m_entries.end())
            return std::nullopt;
        Phase phase { .begin = begin->at, .end = begin->at, .arrivals = {} };
        for (auto entry = std::next(begin); entry != m_entries.end(); ++entry) {
            if (entry->label.starts_with("mark:")) {
                phase.end = entry->at;
                return phase;
            }
            if (entry->label.find(needle) != std::string::npos)
                phase.arrivals.push_back(entry->at);
        }
        return std::nullopt;
    }

    // For every arrival inside the phase whose label contains the needle, the time until the
    // next entry labelled `answered`, in microseconds.
    std::vector<double> answer_times(std::string_view name, std::string_view needle, std::string_view answered) const
    {
        std::lock_guard const lock(m_mutex);
        std::vector<double> times;
        std::string const wanted = "mark:" + std::string(name);
        auto entry = std::find_if(m_entries.begin(), m_entries.end(), [&](const Arrival& arrival) { return arrival.label == wanted; });
        if (entry == m_entries.end())
            return times;
        std::optional<Clock::time_point> open;
        for (++entry; entry != m_entries.end() && !entry->label.starts_with("mark:"); ++entry) {
            if (entry->label.find(needle) != std::string::npos)
                open = entry->at;
            else if (open && entry->label == answered) {
                times.push_back(std::chrono::duration<double, std::micro>(entry->at - *open).count());
                open.reset();
            }
        }
        return times;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Arrival> m_entries;
};

// The q-quantile (0 < q <= 1) of the values, by the nearest-rank method.
inline double quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size())));
    rank = std::clamp<std::size_t>(rank, 1, values.size());
    return values[rank - 1];
}

// Figures of one measured program, and the faults met on the way.
class Figures {
public:
    // p50 and p99 of the gaps between consecutive arrivals, in microseconds, under
    // "<name>_p50_us" and "<name>_p99_us"; the count of round trips under "<name>_calls".
    void sequential(const Timeline& timeline, std::string_view name, std::string_view needle, std::size_t expected)
    {
        auto const phase = checked(timeline, name, needle, expected);
        if (!phase)
            return;
        std::vector<double> gaps;
        add_gaps(gaps, *phase);
        set(name, "_p50_us", quantile(gaps, 0.50));
        set(name, "_p99_us", quantile(gaps, 0.99));
    }
    // The same over the phases "<name>_0", "<name>_1", … taken together: one kind of call made
    // in batches that alternate with other kinds', so that all meet the same changing load. The
    // mean goes beside them, since a round trip's time spreads widely on a virtual machine and
    // what one kind adds to every call shows in the mean even where the median hides it.
    void sequential_batches(const Timeline& timeline, std::string_view name, std::string_view needle)
    {
        std::vector<double> gaps;
        for (std::size_t batch = 0;; ++batch) {
            auto const phase = timeline.phase(std::string(name) + "_" + std::to_string(batch), needle);
            if (!phase)
                break;
            add_gaps(gaps, *phase);
        }
        if (gaps.empty()) {
            fault("no batch of " + std::string(name) + " ran to its end");
            return;
        }
        set(name, "_p50_us", quantile(gaps, 0.50));
        set(name, "_p99_us", quantile(gaps, 0.99));
        set(name, "_mean_us", std::accumulate(gaps.begin(), gaps.end(), 0.0) / static_cast<double>(gaps.size()));
    }
    // Completed units per second over the phase, under "<name><unit>".
    void rate(const Timeline& timeline, std::string_view name, std::string_view needle, std::size_t expected,
        double units, std::string_view unit)
    {
        auto const phase = checked(timeline, name, needle, expected);
        if (!phase)
            return;
        set(name, unit, units / phase->seconds());
    }
    void value(std::string_view name, double number) { set(name, "", number); }
    void fault(std::string text) { m_json["faults"].push_back(std::move(text)); }

    nlohmann::json json() const { return m_json; }

private:
    static void add_gaps(std::vector<double>& gaps, const Phase& phase)
    {
        for (std::size_t index = 1; index < phase.arrivals.size(); ++index)
            gaps.push_back(std::chrono::duration<double, std::micro>(phase.arrivals[index] - phase.arrivals[index - 1]).count());
    }
    std::optional<Phase> checked(const Timeline& timeline, std::string_view name, std::string_view needle, std::size_t expected)
    {
        auto phase = timeline.phase(name, needle);
        if (!phase) {
            fault("phase " + std::string(name) + " did not run to its end");
            return std::nullopt;
        }
        if (phase->arrivals.size() != expected) {
            fault("phase " + std::string(name) + ": " + std::to_string(phase->arrivals.size()) + " arrivals of "
                + std::string(needle) + ", " + std::to_string(expected) + " expected");
            return std::nullopt;
        }
        return phase;
    }
    void set(std::string_view name, std::string_view suffix, double number)
    {
        m_json[std::string(name) + std::string(suffix)] = number;
    }

    nlohmann::json m_json = nlohmann::json::object();
};

// One channel stream: `count` messages of `size` bytes, raw bytes or a JSON string.
struct Stream {
    std::string kind;
    std::size_t size;
    std::size_t count;

    std::string name() const { return "stream_" + kind + "_" + std::to_string(size); }
    // Whether the messages are parked for the page to fetch rather than evaluated inline.
    bool parked() const { return kind == "raw" ? size >= 1024 : size >= 8192; }
};

// The counts every page uses; the pages receive them in their query so both sides agree.
struct Counts {
    std::size_t calls { 2000 };
    std::size_t in_flight { 64 };
    std::size_t big_calls { 32 };
    std::size_t pushes { 20000 };
    std::size_t big_pushes { 32 };
    std::size_t emits { 1000 };
    // "scheme", "dressed" or "message": the pages run only the sequential calls of that road
    // (--only, for counting what one call costs with perf stat); on the bridge's side "raw" runs
    // the bare page's dressed request made by hand, and "compare" alternates batches of those,
    // of calls through the transport alone and of calls through invoke; empty runs every phase.
    std::string only;
    std::vector<Stream> streams { { "raw", 1024, 2000 }, { "raw", 64 * 1024, 200 }, { "raw", 1 << 20, 20 },
        { "json", 1024, 2000 } };

    std::string query() const
    {
        return "?calls=" + std::to_string(calls) + "&inFlight=" + std::to_string(in_flight) + "&bigCalls="
            + std::to_string(big_calls) + "&pushes=" + std::to_string(pushes) + "&bigPushes="
            + std::to_string(big_pushes) + "&emits=" + std::to_string(emits) + "&streams=" + stream_list()
            + (only.empty() ? "" : "&only=" + only);
    }
    // "raw:1024:2000,..."
    std::string stream_list() const
    {
        std::string list;
        for (auto const& stream : streams) {
            if (!list.empty())
                list += ',';
            list += stream.kind + ':' + std::to_string(stream.size) + ':' + std::to_string(stream.count);
        }
        return list;
    }
};

constexpr std::size_t big_size = 1 << 20;

}
