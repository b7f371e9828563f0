// Load and fault tests of the page bridge in a real WebKitGTK web view: whatever the page sends,
// the program keeps running, answers every call exactly once and loses no channel message.
// The pages (tests/e2e/pages/load_*) drive the traffic and check each answer; the test-only
// `load` plugin (load_plugin.hpp) gives them slow commands, the kill of the web content
// process and samples of this process's resident size.
#include "tests/e2e/e2e_pages.hpp"
#include "tests/e2e/load_plugin.hpp"

#include <algorithm>
#include <cstdlib>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iostream>
#include <set>

namespace corvane::test {
namespace {

    using testing::HasSubstr;
    using testing::IsEmpty;
    using testing::Not;

    constexpr PageRoad both_roads[] = { PageRoad::Scheme, PageRoad::Message };

    // The record the recording platform keeps of a call of `cmd` over the ipc scheme (the
    // command names used here need no percent-encoding beyond ':' and '|').
    std::string scheme_post(std::string_view cmd)
    {
        std::string path;
        for (char const c : cmd)
            path += c == ':' ? std::string("%3A") : c == '|' ? std::string("%7C") : std::string(1, c);
        return "POST ipc://localhost/" + path;
    }

    // Runs a page with the `load` plugin beside the e2e one.
    E2eOutcome run_load_page(E2eRun run, std::shared_ptr<LoadState> state)
    {
        run.extra_plugin = [state](auto&) { return std::make_unique<LoadPlugin>(state); };
        run.extra_granted_commands = LoadPlugin::command_names();
        return run_e2e_app(run);
    }

    // How many calls of each kind the page made out of `total`, made in index order over the
    // kinds of load_common.js.
    std::uint64_t calls_of_kind(std::uint64_t total, std::size_t kind) { return total / 5 + (kind < total % 5 ? 1 : 0); }

    // Each kind's calls all settled, as successes or as failures, with the right answer.
    void expect_calls_answered(const Json& calls, std::uint64_t total)
    {
        EXPECT_EQ(calls["why"], Json("all settled"));
        EXPECT_EQ(calls["made"], Json(total));
        EXPECT_EQ(calls["settled"], Json(total));
        EXPECT_EQ(calls["unsettled"], Json(0));
        EXPECT_EQ(calls["problems"], Json::array());
        struct Expected {
            std::string_view kind;
            bool succeeds;
        };
        constexpr Expected kinds[] = { { "name", true }, { "version", true }, { "inner_size", true },
            { "refused", false }, { "unknown", false } };
        for (std::size_t i = 0; i < std::size(kinds); ++i) {
            SCOPED_TRACE(kinds[i].kind);
            auto const count = calls_of_kind(total, i);
            auto const per_kind = json_member(calls, { "perKind", kinds[i].kind });
            EXPECT_EQ(per_kind["ok"], Json(kinds[i].succeeds ? count : 0));
            EXPECT_EQ(per_kind["failed"], Json(kinds[i].succeeds ? 0 : count));
            EXPECT_EQ(per_kind["wrong"], Json(0));
        }
    }

    TEST(Load, TenThousandCallsWithManyInFlightSettleOnceWithTheRightAnswer)
    {
        constexpr std::uint64_t total = 10000;
        LoopbackServer server(pages_on_both_roads());
        ASSERT_TRUE(server.ready());
        for (auto const road : both_roads) {
            SCOPED_TRACE(road_name(road));
            auto const outcome = run_e2e_app({
                .app_url = server.url(page_path(road, "load_calls.html") + "?total=" + std::to_string(total) + "&inflight=256"),
                .deadline = std::chrono::seconds(240),
            });
            ASSERT_TRUE(page_reported(outcome));
            auto result = json_member(*outcome.report, { "result" });
            EXPECT_EQ(result["road"], Json(std::string(road_name(road))));
            expect_calls_answered(result["calls"], total);
            // No answer came twice or for a callback that does not exist.
            EXPECT_EQ(result["unknownCallbacks"], Json::array());

            // The goal is 100 ms; the bound leaves room for a loaded machine.
            auto const gap = result["longestGapMs"];
            ASSERT_TRUE(gap.is_number());
            std::cout << "[ figure   ] " << road_name(road) << " road: " << total << " calls in "
                      << result["calls"]["ms"].dump() << " ms, longest 10 ms timer gap " << gap.dump() << " ms (in a quiet second before: "
                      << result["quietGapMs"].dump() << " ms)\n";
            EXPECT_LT(gap.get<double>(), 1000.0);
        }
    }


    TEST(Load, TenThousandChannelMessagesArriveInOrderWhileThePageKeepsCalling)
    {
        constexpr std::uint32_t count = 10000;
        LoopbackServer server(pages_on_both_roads());
        ASSERT_TRUE(server.ready());
        for (auto const road : both_roads) {
            SCOPED_TRACE(road_name(road));
            auto const outcome = run_e2e_app({
                .app_url = server.url(page_path(road, "load_channel.html") + "?count=" + std::to_string(count)),
                .deadline = std::chrono::seconds(300),
            });
            ASSERT_TRUE(page_reported(outcome));
            auto result = json_member(*outcome.report, { "result" });
            EXPECT_EQ(result["road"], Json(std::string(road_name(road))));
            EXPECT_EQ(result["answer"], (Json { { "ok", { { "sent", count }, { "failures", Json::array() } } } }));
            EXPECT_EQ(result["problems"], Json::array());
            EXPECT_EQ(result["heldBack"], Json::array());
            EXPECT_EQ(result["delivered"], Json(count));
            EXPECT_EQ(result["endIndex"], Json(count));

            // The calls beside the stream: as many as the page made, each answered once and right.
            auto const calls = result["calls"];
            ASSERT_TRUE(calls["made"].is_number_unsigned()) << calls.dump();
            auto const made = calls["made"].get<std::uint64_t>();
            EXPECT_GT(made, 0u);
            expect_calls_answered(calls, made);
            EXPECT_EQ(result["unknownCallbacks"], Json::array());
            EXPECT_EQ(result["consoleErrors"], Json::array());
            std::cout << "[ figure   ] " << road_name(road) << " road: " << count << " channel messages beside " << made
                      << " calls\n";
        }
    }

    // The ids in `ids` (answers that found no callback): none twice, and no more than `bound`.
    void expect_each_at_most_once(const Json& ids, std::size_t bound)
    {
        ASSERT_TRUE(ids.is_array());
        std::set<std::uint64_t> seen;
        for (auto const& id : ids)
            EXPECT_TRUE(seen.insert(id.get<std::uint64_t>()).second) << "answered twice: " << id.dump();
        EXPECT_LE(ids.size(), bound) << ids.dump();
    }

    TEST(LoadFaults, KilledWebContentProcessReloadsThePageAndLaterCallsWork)
    {
        constexpr std::uint64_t after = 1000;
        LoopbackServer server(pages_on_both_roads());
        ASSERT_TRUE(server.ready());
        for (auto const road : both_roads) {
            SCOPED_TRACE(road_name(road));
            auto const state = std::make_shared<LoadState>();
            auto const outcome = run_load_page(
                {
                    .app_url = server.url(page_path(road, "load_crash.html") + "?after=" + std::to_string(after)),
                    .deadline = std::chrono::seconds(120),
                    .capture_standard_error = true,
                },
                state);
            ASSERT_TRUE(page_reported(outcome));
            auto result = json_member(*outcome.report, { "result" });
            ASSERT_EQ(result["life"], Json("after the kill")) << result.dump().substr(0, 2000);
            EXPECT_EQ(result["road"], Json(std::string(road_name(road))));
            EXPECT_EQ(result["kills"], Json(1));
            EXPECT_EQ(state->killed.size(), 1u);
            expect_calls_answered(result["calls"], after);
            // The killed page had at most 64 calls in flight, and the kill command itself.
            expect_each_at_most_once(result["unknownCallbacks"], 65);
            // GLib reports a misuse of a finished or cancelled request as a critical.
            EXPECT_THAT(outcome.standard_error, Not(HasSubstr("CRITICAL"))) << outcome.standard_error;
        }
    }

    // The reload cycles of the memory check: 1,000 unless QDX_LOAD_RELOAD_CYCLES asks for
    // another number (at least 100, where the first sample is taken).
    std::uint32_t reload_cycles()
    {
        constexpr std::uint32_t fallback = 1000;
        char const* text = std::getenv("QDX_LOAD_RELOAD_CYCLES");
        auto const wanted = text ? std::strtoul(text, nullptr, 10) : fallback;
        return static_cast<std::uint32_t>(std::clamp<unsigned long>(wanted, 100, 100000));
    }

#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed memory in quarantine (up to 256 MiB) and pads every block, so
    // the resident size says nothing of leaks there; LeakSanitizer looks for them at exit instead.
    constexpr bool resident_size_is_meaningful = false;
#else
    constexpr bool resident_size_is_meaningful = true;
#endif

    TEST(LoadFaults, PageReloadingWhileCommandsRunGetsNoLateAnswerAndKeepsMemoryFlat)
    {
        auto const cycles = reload_cycles();
        LoopbackServer server(pages_on_both_roads());
        ASSERT_TRUE(server.ready());
        for (auto const road : both_roads) {
            SCOPED_TRACE(road_name(road));
            auto const state = std::make_shared<LoadState>();
            auto const outcome = run_load_page(
                {
                    .app_url = server.url(page_path(road, "load_reload.html") + "?cycles=" + std::to_string(cycles)),
                    .deadline = std::chrono::seconds(600),
                    .capture_standard_error = true,
                },
                state);
            ASSERT_TRUE(page_reported(outcome));
            auto result = json_member(*outcome.report, { "result" });
            EXPECT_EQ(result["road"], Json(std::string(road_name(road))));
            EXPECT_EQ(result["cycles"], Json(cycles));
            EXPECT_EQ(state->last_cycle, cycles);
            EXPECT_EQ(result["problems"], Json::array());
            // Every answer that found no callback belonged to a call of an earlier life, once.
            EXPECT_EQ(result["stray"], Json::array());
            std::cout << "[ figure   ] " << road_name(road) << " road: " << result["late"].dump()
                      << " late answers over " << cycles << " reloads\n";
            EXPECT_THAT(outcome.standard_error, Not(HasSubstr("CRITICAL"))) << outcome.standard_error;

            // Each call went out once, on the page's road: a request cancelled by the reload is
            // not sent again by posted message.
            auto const sent = [&](std::string_view cmd) {
                auto const count = road == PageRoad::Message
                    ? std::ranges::count(posted_command_names(outcome.traffic), cmd)
                    : std::ranges::count(outcome.traffic.scheme_requests, scheme_post(cmd));
                return static_cast<std::uint64_t>(count);
            };
            EXPECT_EQ(sent("plugin:load|delay"), 2u * cycles);
            EXPECT_EQ(sent("plugin:window|inner_size"), 2u * cycles);
            if (road == PageRoad::Scheme) {
                EXPECT_THAT(posted_command_names(outcome.traffic), IsEmpty());
            }

            std::cout << "[ figure   ] " << road_name(road) << " road: VmRSS by cycle (KiB):";
            for (auto const& [cycle, kib] : state->rss_kib)
                std::cout << " " << cycle << ":" << kib;
            std::cout << "\n";
            ASSERT_TRUE(state->rss_kib.contains(100) && state->rss_kib.contains(cycles));
            auto const growth_kib = static_cast<std::int64_t>(state->rss_kib[cycles]) - static_cast<std::int64_t>(state->rss_kib[100]);
            if (resident_size_is_meaningful) {
                EXPECT_LT(growth_kib, 4 * 1024) << "VmRSS grew by " << growth_kib << " KiB from cycle 100 to " << cycles;
            }
        }
    }

}
}
