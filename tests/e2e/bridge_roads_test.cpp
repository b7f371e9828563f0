// End-to-end tests of the page bridge on both of its roads, in a real WebKitGTK web view: every
// app command with its exact answer or error text, calls with a wrong invoke key, and a channel
// streaming a thousand mixed messages to the page. Each test runs its page once per road (see
// e2e_pages.hpp) and asserts, from the recording platform, which road the calls really took.
#include "core/channel.hpp"
#include "ipc/bridge_scripts.hpp"
#include "tests/e2e/channel_stream.hpp"
#include "tests/e2e/e2e_pages.hpp"

#include <algorithm>
#include <cctype>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>

namespace corvane::test {
namespace {

    using testing::Contains;
    using testing::ElementsAreArray;
    using testing::HasSubstr;
    using testing::IsEmpty;
    using testing::Not;

    constexpr PageRoad both_roads[] = { PageRoad::Scheme, PageRoad::Message };

    // What the page's encodeURIComponent makes of a text.
    std::string encode_uri_component(std::string_view text)
    {
        std::string encoded;
        for (unsigned char const c : text) {
            if (std::isalnum(c) || std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos)
                encoded.push_back(static_cast<char>(c));
            else
                encoded += fmt::format("%{:02X}", c);
        }
        return encoded;
    }

    // The record the recording platform keeps of a call of `cmd` over the ipc scheme.
    std::string scheme_post(std::string_view cmd) { return "POST ipc://localhost/" + encode_uri_component(cmd); }

    // Only the entries that start with `prefix`, in order.
    std::vector<std::string> starting_with(const std::vector<std::string>& all, std::string_view prefix)
    {
        std::vector<std::string> kept;
        std::ranges::copy_if(
            all, std::back_inserter(kept), [&](const std::string& s) { return s.starts_with(prefix); });
        return kept;
    }

    Json ok(Json value) { return Json { { "ok", std::move(value) } }; }
    Json error(std::string_view text) { return Json { { "error", std::string(text) } }; }

    TEST(BridgeRoads, EveryAppCommandAnswersExactlyOnBothRoads)
    {
        auto const refused = [](std::string_view command) {
            return error(fmt::format("Command plugin:app|{} not allowed by ACL", command));
        };
        struct Case {
            std::string command;
            Json outcome;
        };
        std::vector<Case> const cases {
            // Granted and answered from the compiled-in context.
            { "name", ok("QDX Desktop") },
            { "version", ok("0.1.5") },
            { "corvane_version", ok("2.11.5") },
            { "identifier", ok("org.qadrix.desktop") },
            { "bundle_type", ok("app") },
            { "supports_multiple_windows", ok(true) },
            // Granted, but nothing on this platform handles them.
            { "register_listener", error("Command register_listener not found") },
            { "remove_listener", error("Command remove_listener not found") },
            // Never granted.
            { "app_show", refused("app_show") },
            { "app_hide", refused("app_hide") },
            { "default_window_icon", refused("default_window_icon") },
            { "set_app_theme", refused("set_app_theme") },
            { "set_dock_visibility", refused("set_dock_visibility") },
            { "fetch_data_store_identifiers", refused("fetch_data_store_identifiers") },
            { "remove_data_store", refused("remove_data_store") },
            // Unknown to the plugin, and so to the grants as well.
            { "no_such_command", refused("no_such_command") },
        };
        std::string query;
        std::vector<std::string> full_names;
        std::vector<std::string> scheme_posts;
        for (auto const& c : cases) {
            full_names.push_back("plugin:app|" + c.command);
            scheme_posts.push_back(scheme_post(full_names.back()));
            query += (query.empty() ? "?cmd=" : "&cmd=") + encode_uri_component(full_names.back());
        }

        LoopbackServer server(pages_on_both_roads());
        ASSERT_TRUE(server.ready());
        for (auto const road : both_roads) {
            SCOPED_TRACE(road_name(road));
            auto const outcome = run_e2e_app({ .app_url = server.url(page_path(road, "calls.html") + query) });
            ASSERT_TRUE(page_reported(outcome));

            auto calls = json_member(*outcome.report, { "result", "calls" });
            ASSERT_TRUE(calls.is_array());
            ASSERT_EQ(calls.size(), cases.size()) << calls.dump();
            for (std::size_t i = 0; i < cases.size(); ++i) {
                SCOPED_TRACE(full_names[i]);
                EXPECT_EQ(calls[i]["cmd"], Json(full_names[i]));
                EXPECT_EQ(calls[i]["outcome"], cases[i].outcome);
            }

            // Each call took the expected road, once, and never the other one.
            auto const posted = starting_with(posted_command_names(outcome.traffic), "plugin:app|");
            auto const posts = starting_with(outcome.traffic.scheme_requests, scheme_post("plugin:app|"));
            if (road == PageRoad::Scheme) {
                EXPECT_THAT(posts, ElementsAreArray(scheme_posts));
                EXPECT_THAT(posted, IsEmpty());
            } else {
                EXPECT_THAT(posted, ElementsAreArray(full_names));
                EXPECT_THAT(posts, IsEmpty());
            }
        }
    }

    // The dispatcher's line for a call with a wrong key; it never shows the expected key.
    constexpr std::string_view wrong_key_line = "invalid or missing __CORVANE_INVOKE_KEY__";

    std::size_t lines_containing(const std::string& text, std::string_view part)
    {
        std::size_t count = 0;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            count += line.find(part) != std::string::npos ? 1 : 0;
        return count;
    }

    TEST(BridgeRoads, WrongInvokeKeyIsNeverAnsweredAndLaterCallsWork)
    {
        LoopbackServer server(pages_on_both_roads());
        ASSERT_TRUE(server.ready());
        for (auto const road : both_roads) {
            SCOPED_TRACE(road_name(road));
            auto const outcome = run_e2e_app(
                { .app_url = server.url(page_path(road, "forged_key.html")), .capture_standard_error = true });
            ASSERT_TRUE(page_reported(outcome));
            auto result = json_member(*outcome.report, { "result" });

            EXPECT_EQ(result["road"], Json(std::string(road_name(road))));
            // Neither the success nor the failure callback of the forged call ever ran.
            EXPECT_EQ(result["heard"], Json::array());
            EXPECT_EQ(result["later"], ok("0.1.5"));
            // The forged call did reach the dispatcher, on the road the page chose.
            if (road == PageRoad::Scheme) {
                EXPECT_THAT(outcome.traffic.scheme_requests, Contains(scheme_post("plugin:app|name")));
                // No HTTP response: the request stays open, or the web view gives up on it, but
                // never resolves with an answer.
                auto const fetch = result["forgedFetch"];
                auto const text = fetch.is_string() ? fetch.get<std::string>() : std::string();
                EXPECT_TRUE(text == "pending" || text.starts_with("failed")) << fetch.dump();
            } else {
                EXPECT_THAT(posted_command_names(outcome.traffic), Contains("plugin:app|name"));
                EXPECT_THAT(outcome.traffic.scheme_requests, Not(Contains(scheme_post("plugin:app|name"))));
            }
            EXPECT_EQ(lines_containing(outcome.standard_error, wrong_key_line), 1u) << outcome.standard_error;
            ASSERT_EQ(outcome.invoke_key.size(), 20u);
            EXPECT_THAT(outcome.standard_error, Not(HasSubstr(outcome.invoke_key)));
        }
    }

    // A page that makes a thousand calls in one task: they leave over several of its tasks, so its
    // timers get turns meanwhile, yet arrive in the order made and each fails once as unknown;
    // the one whose payload cannot become JSON fails in the page and leaves nothing behind.
    TEST(BridgeRoads, ABurstOfCallsLeavesOverSeveralTasksInTheOrderMade)
    {
        constexpr int count = 1000;
        LoopbackServer server(pages_on_both_roads());
        ASSERT_TRUE(server.ready());
        for (auto const road : both_roads) {
            SCOPED_TRACE(road_name(road));
            auto const outcome
                = run_e2e_app({ .app_url = server.url(page_path(road, "burst.html") + "?count=" + std::to_string(count)) });
            ASSERT_TRUE(page_reported(outcome));
            auto result = json_member(*outcome.report, { "result" });
            EXPECT_EQ(result["failed"], Json(count));
            EXPECT_EQ(result["middle"], Json("TypeError"));

            std::vector<std::string> expected;
            for (int i = 0; i < count; ++i) {
                if (i != count / 2)
                    expected.push_back("plugin:burst|c" + std::to_string(i));
            }
            if (road == PageRoad::Scheme) {
                std::vector<std::string> expected_posts;
                std::ranges::transform(expected, std::back_inserter(expected_posts), scheme_post);
                EXPECT_THAT(starting_with(outcome.traffic.scheme_requests, scheme_post("plugin:burst|c")),
                    ElementsAreArray(expected_posts));
                // The page's fetch counts what had left by the end of the burst's task, and by the
                // page's next timer task: some, never all.
                auto const in_task = result["startedInTask"].get<int>();
                auto const by_timer = result["startedByTimer"].get<int>();
                EXPECT_GT(in_task, 0);
                EXPECT_LT(by_timer, count);
                EXPECT_LE(in_task, by_timer);
            } else {
                EXPECT_THAT(starting_with(posted_command_names(outcome.traffic), "plugin:burst|c"), ElementsAreArray(expected));
            }
        }
    }

    // The premise of the stream test: its sequence crosses the script path and the fetch path of
    // a channel, for JSON and for bytes alike.
    TEST(ChannelStream, SequenceCrossesBothPathsForJsonAndBytes)
    {
        for (std::uint32_t index = 0; index < 8; ++index) {
            SCOPED_TRACE(index);
            auto const message = stream_message(index);
            auto const* json = message.json_text();
            auto const* raw = message.raw_bytes();
            switch (index % 4) {
            case 0:
                ASSERT_NE(json, nullptr);
                EXPECT_LT(json->size(), ipc::max_inline_channel_json);
                break;
            case 1:
                ASSERT_NE(json, nullptr);
                EXPECT_GE(json->size(), ipc::max_inline_channel_json);
                break;
            case 2:
                ASSERT_NE(raw, nullptr);
                EXPECT_LT(raw->size(), ipc::max_inline_channel_raw);
                break;
            default:
                ASSERT_NE(raw, nullptr);
                EXPECT_GE(raw->size(), ipc::max_inline_channel_raw);
            }
        }
    }

    TEST(ChannelStream, ThousandMixedMessagesReachThePageInOrderAndIntact)
    {
        constexpr std::uint32_t count = 1000;
        LoopbackServer server(pages_on_both_roads());
        ASSERT_TRUE(server.ready());
        for (auto const road : both_roads) {
            SCOPED_TRACE(road_name(road));
            auto const outcome = run_e2e_app({
                .app_url = server.url(page_path(road, "channel_stream.html") + "?count=" + std::to_string(count)),
                .deadline = std::chrono::seconds(120),
            });
            ASSERT_TRUE(page_reported(outcome));
            auto result = json_member(*outcome.report, { "result" });

            EXPECT_EQ(result["road"], Json(std::string(road_name(road))));
            EXPECT_EQ(result["answer"], ok(Json { { "sent", count }, { "failures", Json::array() } }));
            EXPECT_EQ(result["problems"], Json::array());
            EXPECT_EQ(result["heldBack"], Json::array());
            EXPECT_EQ(result["delivered"], Json(count));
            EXPECT_EQ(result["endIndex"], Json(count));

            // Half of the messages (the large ones) were parked and fetched, on the page's road;
            // over the scheme, a few at a time.
            constexpr auto fetches = count / 2;
            auto const fetch = std::string(ipc::fetch_channel_data_command);
            if (road == PageRoad::Scheme) {
                EXPECT_EQ(starting_with(outcome.traffic.scheme_requests, scheme_post(fetch)).size(), fetches);
                EXPECT_THAT(result["mostFetchingAtOnce"].get<int>(), testing::AllOf(testing::Gt(0), testing::Le(8)));
            } else {
                EXPECT_EQ(starting_with(posted_command_names(outcome.traffic), fetch).size(), fetches);
            }
        }
    }

}
}
