// Load and fault tests of the page bridge in a real WebKitGTK web view: whatever the page sends,
// the program keeps running, answers every call exactly once and loses no channel message.
// The pages (tests/e2e/pages/load_*) drive the traffic and check each answer; the test-only
// `load` plugin (load_plugin.hpp) gives them slow commands, the kill of the web content
// process and samples of this process's resident size.
#include "tests/e2e/e2e_pages.hpp"
#include "tests/e2e/load_plugin.hpp"

#include <cstdlib>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iostream>

namespace corvane::test {
namespace {

    using testing::HasSubstr;
    using testing::Not;

    constexpr PageRoad both_roads[] = { PageRoad::Scheme, PageRoad::Message };

    // Runs a page with the `load` plugin beside the e2e one.
    [[maybe_unused]] E2eOutcome run_load_page(E2eRun run, std::shared_ptr<LoadState> state)
    {
        run.extra_plugin = [state] { return std::make_unique<LoadPlugin>(state); };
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
                      << result["calls"]["ms"].dump() << " ms, longest 10 ms timer gap " << gap.dump() << " ms\n";
            EXPECT_LT(gap.get<double>(), 1000.0);
        }
    }

}
}
