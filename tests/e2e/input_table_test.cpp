// Bad input from a real page, end to end: every malformed call a page can make (requests built by
// hand and sent to ipc://, texts posted with window.ipc.postMessage, genuine calls with bad
// arguments) gets its exact answer, and a normal call made right after each one is still served.
// The table of cases and their expected answers lives in pages/input_table.html; this test runs it
// on both roads and checks every row. Calls with a wrong invoke key, which are never answered, are
// covered by bridge_roads_test.cpp.
#include "tests/e2e/e2e_pages.hpp"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace corvane::test {
namespace {

    // A JSON text for a failure message, cut short: some rows carry names of 100000 characters.
    std::string shown(const Json& value)
    {
        constexpr std::size_t limit = 600;
        auto text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
        if (text.size() > limit)
            text = text.substr(0, limit) + "… (" + std::to_string(text.size()) + " bytes)";
        return text;
    }

    // Runs the page on one road and checks each of its rows.
    void check_rows(PageRoad road, const E2eOutcome& outcome)
    {
        auto const result = json_member(*outcome.report, { "result" });
        EXPECT_EQ(result["road"], Json(std::string(road_name(road))));
        // Rows that reach a command carry the key the page learned from its own call.
        EXPECT_EQ(result["key"], Json(outcome.invoke_key));

        auto const& rows = result["rows"];
        ASSERT_TRUE(rows.is_array());
        std::set<std::string> kinds;
        for (auto const& row : rows) {
            auto const name = row["kind"].get<std::string>() + ": " + row["name"].get<std::string>();
            kinds.insert(row["kind"].get<std::string>());
            EXPECT_TRUE(row["actual"] == row["expected"])
                << name << "\n  expected " << shown(row["expected"]) << "\n  actual   " << shown(row["actual"]);
            EXPECT_EQ(row["next"], (Json { { "ok", "0.1.5" } })) << name << ": the call after it";
        }
        auto const expected_kinds = road == PageRoad::Scheme ? std::set<std::string> { "http", "invoke" }
                                                             : std::set<std::string> { "posted", "invoke" };
        EXPECT_EQ(kinds, expected_kinds);
    }

    TEST(BadInput, EveryMalformedCallGetsItsExactAnswerAndTheNextCallIsServed)
    {
        LoopbackServer server(pages_on_both_roads());
        ASSERT_TRUE(server.ready());
        for (auto const road : { PageRoad::Scheme, PageRoad::Message }) {
            SCOPED_TRACE(road_name(road));
            auto const outcome = run_e2e_app({
                .app_url = server.url(page_path(road, "input_table.html")),
                .deadline = std::chrono::seconds(240),
            });
            ASSERT_TRUE(page_reported(outcome));
            check_rows(road, outcome);
        }
    }

}
}
