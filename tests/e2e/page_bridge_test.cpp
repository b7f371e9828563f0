// End-to-end tests of the page bridge: the application as it starts for real, on WebKitGTK under
// Xvfb, with its page served by the test. Each test loads one page from tests/e2e/pages/; the
// page makes its calls through window.__CORVANE_INTERNALS__ and reports what it saw. The
// recording platform tells which road (ipc scheme or posted message) each call really took.
#include "tests/e2e/e2e_app.hpp"
#include "tests/gui/loopback_server.hpp"

#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <initializer_list>
#include <sstream>
#include <string_view>

namespace corvane::test {
namespace {

    using testing::Contains;
    using testing::Not;
    using testing::StartsWith;

    // The fetch to ipc:// is cross-origin, so 'self' refuses it while the page itself still loads.
    constexpr std::string_view connect_self_only = "connect-src 'self'";
    constexpr std::string_view custom_protocol_warning
        = "IPC custom protocol failed, Corvane will now use the postMessage interface instead";

    // Every file of the pages folder under "/<name>"; message_road.html with its content policy.
    std::map<std::string, Page> test_pages()
    {
        std::map<std::string, Page> pages;
        for (auto const& entry : std::filesystem::directory_iterator(QDX_E2E_PAGES_DIR)) {
            std::ifstream file(entry.path(), std::ios::binary);
            std::stringstream text;
            text << file.rdbuf();
            Page page(text.str());
            if (entry.path().extension() == ".js")
                page.content_type = "text/javascript; charset=utf-8";
            if (entry.path().filename() == "message_road.html")
                page.headers.emplace_back("Content-Security-Policy", std::string(connect_self_only));
            pages.emplace("/" + entry.path().filename().string(), std::move(page));
        }
        return pages;
    }

    // The member at `path` inside `json`, or null when any step is missing.
    Json member(const Json& json, std::initializer_list<std::string_view> path)
    {
        const Json* current = &json;
        for (auto const key : path) {
            if (!current->is_object())
                return Json();
            auto const found = current->find(key);
            if (found == current->end())
                return Json();
            current = &*found;
        }
        return *current;
    }

    // The commands the page sent over the message road, in order.
    std::vector<std::string> posted_commands(const E2eOutcome& outcome)
    {
        std::vector<std::string> commands;
        for (auto const& text : outcome.traffic.posted_messages) {
            auto const message = Json::parse(text, nullptr, false);
            auto const cmd = member(message, { "cmd" });
            commands.push_back(cmd.is_string() ? cmd.get<std::string>() : "(not a call: " + text + ")");
        }
        return commands;
    }

    // Whether the page reported in time, with everything known about the run when it did not.
    testing::AssertionResult reported(const E2eOutcome& outcome)
    {
        if (!outcome.failure.empty())
            return testing::AssertionFailure() << "the application did not run: " << outcome.failure;
        if (outcome.report && !member(*outcome.report, { "result", "exception" }).is_null())
            return testing::AssertionFailure() << "the page threw: " << outcome.report->dump();
        if (outcome.report && !outcome.timed_out)
            return testing::AssertionSuccess();
        auto failure = testing::AssertionFailure()
            << (outcome.timed_out ? "no report before the deadline" : "no report");
        failure << "; ipc scheme requests:";
        for (auto const& request : outcome.traffic.scheme_requests)
            failure << " [" << request << "]";
        failure << "; posted messages:";
        for (auto const& text : outcome.traffic.posted_messages)
            failure << " [" << text << "]";
        return failure;
    }

    TEST(PageBridge, LocalCallResolvesOverTheIpcScheme)
    {
        LoopbackServer server(test_pages());
        ASSERT_TRUE(server.ready());
        auto const outcome = run_e2e_app({ .app_url = server.url("/scheme_road.html") });
        ASSERT_TRUE(reported(outcome));
        auto const& report = *outcome.report;

        EXPECT_EQ(member(report, { "result", "name" }), (Json { { "ok", "QDX Desktop" } }));
        EXPECT_THAT(outcome.traffic.scheme_requests, Contains("POST ipc://localhost/plugin%3Aapp%7Cname"));
        EXPECT_THAT(posted_commands(outcome), Not(Contains("plugin:app|name")));
        EXPECT_EQ(member(report, { "warnings" }), Json::array());
    }

    TEST(PageBridge, RefusedSchemeFallsBackToPostedMessages)
    {
        LoopbackServer server(test_pages());
        ASSERT_TRUE(server.ready());
        auto const outcome = run_e2e_app({ .app_url = server.url("/message_road.html") });
        ASSERT_TRUE(reported(outcome));
        auto const& report = *outcome.report;

        EXPECT_EQ(member(report, { "result", "name" }), (Json { { "ok", "QDX Desktop" } }));
        // The content policy stops the request before it leaves the page.
        EXPECT_THAT(outcome.traffic.scheme_requests, Not(Contains("POST ipc://localhost/plugin%3Aapp%7Cname")));
        EXPECT_THAT(posted_commands(outcome), Contains("plugin:app|name"));
        for (auto const& text : outcome.traffic.posted_messages) {
            auto const message = Json::parse(text, nullptr, false);
            SCOPED_TRACE(text);
            EXPECT_EQ(member(message, { "options", "customProtocolIpcBlocked" }), Json(true));
            EXPECT_EQ(member(message, { "__CORVANE_INVOKE_KEY__" }), Json(outcome.invoke_key));
        }
        auto const warnings = member(report, { "warnings" });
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
        LoopbackServer server(test_pages());
        ASSERT_TRUE(server.ready());
        auto const outcome = run_e2e_app({ .app_url = server.url("/refusals.html") });
        ASSERT_TRUE(reported(outcome));
        auto const& result = (*outcome.report)["result"];

        EXPECT_EQ(member(result, { "setTitle" }),
            (Json { { "error", "Command plugin:window|set_title not allowed by ACL" } }));
        EXPECT_EQ(member(result, { "trayNew" }), (Json { { "error", "plugin tray not found" } }));
    }

    TEST(PageBridge, RemotePageIsRefusedEvenForGrantedCommands)
    {
        LoopbackServer local(test_pages());
        LoopbackServer remote(test_pages());
        ASSERT_TRUE(local.ready());
        ASSERT_TRUE(remote.ready());
        auto const outcome = run_e2e_app({
            .app_url = local.url("/"),
            .window_url = remote.url("/remote.html?relay=" + local.url("/relay.html")),
        });
        ASSERT_TRUE(reported(outcome));
        auto const& report = *outcome.report;

        EXPECT_EQ(member(report, { "page" }), Json("/relay.html"));
        EXPECT_EQ(member(report, { "result", "origin" }), Json(remote.origin()));
        EXPECT_EQ(
            member(report, { "result", "name" }), (Json { { "error", "Command plugin:app|name not allowed by ACL" } }));
        // Refused by the access check, not lost on the way: the call did reach the scheme handler.
        EXPECT_THAT(outcome.traffic.scheme_requests, Contains("POST ipc://localhost/plugin%3Aapp%7Cname"));
    }

    TEST(PageBridge, BridgeLivesInTheTopFrameOnlyAndHidesTheInvokeKey)
    {
        LoopbackServer server(test_pages());
        ASSERT_TRUE(server.ready());
        auto const outcome = run_e2e_app({ .app_url = server.url("/bridge_objects.html") });
        ASSERT_TRUE(reported(outcome));
        auto const& result = (*outcome.report)["result"];

        EXPECT_EQ(member(result, { "top" }),
            (Json { { "internals", "object" }, { "isCorvane", true }, { "invoke", "function" } }));
        EXPECT_EQ(member(result, { "frame" }),
            (Json { { "url", "/frame.html" }, { "internals", "undefined" }, { "isCorvane", "undefined" } }));

        ASSERT_EQ(outcome.invoke_key.size(), 20u);
        for (auto const name : { "postMessage", "ipc", "invoke" }) {
            SCOPED_TRACE(name);
            auto const source = member(result, { "sources", name });
            ASSERT_TRUE(source.is_string());
            // A real function's text, so that the search below cannot pass on "undefined".
            EXPECT_NE(source.get<std::string>(), "undefined");
            EXPECT_EQ(source.get<std::string>().find(outcome.invoke_key), std::string::npos);
        }
    }

}
}
