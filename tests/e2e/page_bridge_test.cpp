// End-to-end tests of the page bridge: the application as it starts for real, on WebKitGTK under
// Xvfb, with its page served by the test. Each test loads one page from tests/e2e/pages/; the
// page makes its calls through window.__CORVANE_INTERNALS__ and reports what it saw. The
// recording platform tells which road (ipc scheme or posted message) each call really took.
#include "tests/e2e/e2e_pages.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string_view>

namespace corvane::test {
namespace {

    using testing::Contains;
    using testing::Not;
    using testing::StartsWith;

    constexpr std::string_view custom_protocol_warning
        = "IPC custom protocol failed, Corvane will now use the postMessage interface instead";

    TEST(PageBridge, LocalCallResolvesOverTheIpcScheme)
    {
        LoopbackServer server(pages_on_both_roads());
        ASSERT_TRUE(server.ready());
        auto const outcome = run_e2e_app({ .app_url = server.url("/scheme_road.html") });
        ASSERT_TRUE(page_reported(outcome));
        auto const& report = *outcome.report;

        EXPECT_EQ(json_member(report, { "result", "name" }), (Json { { "ok", "QDX Desktop" } }));
        EXPECT_THAT(outcome.traffic.scheme_requests, Contains("POST ipc://localhost/plugin%3Aapp%7Cname"));
        EXPECT_THAT(posted_command_names(outcome.traffic), Not(Contains("plugin:app|name")));
        EXPECT_EQ(json_member(report, { "warnings" }), Json::array());
    }

    TEST(PageBridge, RefusedSchemeFallsBackToPostedMessages)
    {
        LoopbackServer server(pages_on_both_roads());
        ASSERT_TRUE(server.ready());
        auto const outcome = run_e2e_app({ .app_url = server.url(page_path(PageRoad::Message, "message_road.html")) });
        ASSERT_TRUE(page_reported(outcome));
        auto const& report = *outcome.report;

        EXPECT_EQ(json_member(report, { "result", "name" }), (Json { { "ok", "QDX Desktop" } }));
        // The content policy stops the request before it leaves the page.
        EXPECT_THAT(outcome.traffic.scheme_requests, Not(Contains("POST ipc://localhost/plugin%3Aapp%7Cname")));
        EXPECT_THAT(posted_command_names(outcome.traffic), Contains("plugin:app|name"));
        for (auto const& text : outcome.traffic.posted_messages) {
            auto const message = Json::parse(text, nullptr, false);
            SCOPED_TRACE(text);
            EXPECT_EQ(json_member(message, { "options", "customProtocolIpcBlocked" }), Json(true));
            EXPECT_EQ(json_member(message, { "__CORVANE_INVOKE_KEY__" }), Json(outcome.invoke_key));
        }
        auto const warnings = json_member(report, { "warnings" });
        ASSERT_TRUE(warnings.is_array());
        // A failure switches the page for good: only calls already in flight when it came back fail
        // too (the notification script's permission check at load and the page's own call), and
        // the report itself went by message without another warning.
        ASSERT_LE(warnings.size(), 2u) << warnings.dump();
        for (auto const& warning : warnings)
            EXPECT_THAT(warning.get<std::string>(), StartsWith(std::string(custom_protocol_warning)));
    }

    TEST(PageBridge, RefusalsReachThePageWithTheirTexts)
    {
        LoopbackServer server(pages_on_both_roads());
        ASSERT_TRUE(server.ready());
        auto const outcome = run_e2e_app({ .app_url = server.url("/refusals.html") });
        ASSERT_TRUE(page_reported(outcome));
        auto const& result = (*outcome.report)["result"];

        EXPECT_EQ(json_member(result, { "setTitle" }),
            (Json { { "error", "Command plugin:window|set_title not allowed by ACL" } }));
        EXPECT_EQ(json_member(result, { "trayNew" }), (Json { { "error", "plugin tray not found" } }));
    }

    TEST(PageBridge, RemotePageIsRefusedEvenForGrantedCommands)
    {
        LoopbackServer local(pages_on_both_roads());
        LoopbackServer remote(pages_on_both_roads());
        ASSERT_TRUE(local.ready());
        ASSERT_TRUE(remote.ready());
        auto const outcome = run_e2e_app({
            .app_url = local.url("/"),
            .window_url = remote.url("/remote.html?relay=" + local.url("/relay.html")),
        });
        ASSERT_TRUE(page_reported(outcome));
        auto const& report = *outcome.report;

        EXPECT_EQ(json_member(report, { "page" }), Json("/relay.html"));
        EXPECT_EQ(json_member(report, { "result", "origin" }), Json(remote.origin()));
        EXPECT_EQ(
            json_member(report, { "result", "name" }), (Json { { "error", "Command plugin:app|name not allowed by ACL" } }));
        // Refused by the access check, not lost on the way: the call did reach the scheme handler.
        EXPECT_THAT(outcome.traffic.scheme_requests, Contains("POST ipc://localhost/plugin%3Aapp%7Cname"));
    }

    TEST(PageBridge, BridgeLivesInTheTopFrameOnlyAndHidesTheInvokeKey)
    {
        LoopbackServer server(pages_on_both_roads());
        ASSERT_TRUE(server.ready());
        auto const outcome = run_e2e_app({ .app_url = server.url("/bridge_objects.html") });
        ASSERT_TRUE(page_reported(outcome));
        auto const& result = (*outcome.report)["result"];

        EXPECT_EQ(json_member(result, { "top" }),
            (Json { { "internals", "object" }, { "isCorvane", true }, { "invoke", "function" } }));
        EXPECT_EQ(json_member(result, { "frame" }),
            (Json { { "url", "/frame.html" }, { "internals", "undefined" }, { "isCorvane", "undefined" } }));

        ASSERT_EQ(outcome.invoke_key.size(), 20u);
        for (auto const name : { "postMessage", "ipc", "invoke" }) {
            SCOPED_TRACE(name);
            auto const source = json_member(result, { "sources", name });
            ASSERT_TRUE(source.is_string());
            // A real function's text, so that the search below cannot pass on "undefined".
            EXPECT_NE(source.get<std::string>(), "undefined");
            EXPECT_EQ(source.get<std::string>().find(outcome.invoke_key), std::string::npos);
        }
    }

}
}
