// Notifications end to end: the application as it starts for real, on WebKitGTK under Xvfb, on
// a private session bus that starts no services (tests/env/session-bus.conf) where the test's
// fake notification service records each Notify call. The page uses the web Notification
// interface; the notifications the page has been answered for are already on their way, so after
// the run the test turns the default GLib context (where the D-Bus completions land) until they
// arrive.
#include "plugins/notification/notification_builder.hpp"
#include "tests/e2e/e2e_pages.hpp"
#include "tests/plugins/notification/fake_notification_service.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

    using namespace std::chrono_literals;
    using qdx::notification::test::FakeNotificationService;
    using qdx::notification::test::NotifyCall;

    constexpr auto delivery_deadline = 20s;

    void turn_default_context()
    {
        while (g_main_context_iteration(nullptr, FALSE)) { }
    }

    Json answered_null(std::size_t count)
    {
        return Json(std::vector<Json>(count, Json { { "body", "null" }, { "response", "ok" } }));
    }

    TEST(NotificationE2e, PageNotificationBecomesOneNotifyCall)
    {
        FakeNotificationService service;
        ASSERT_EQ(service.failure(), "");
        LoopbackServer server(pages_on_both_roads());
        ASSERT_TRUE(server.ready());
        auto const outcome = run_e2e_app({ .app_url = server.url("/notification_one.html") });
        ASSERT_TRUE(page_reported(outcome));
        auto const& result = (*outcome.report)["result"];

        EXPECT_EQ(result["answers"], answered_null(1));
        EXPECT_EQ(result["options"], (Json { { "frozen", true }, { "title", "Hi" } }));
        EXPECT_EQ(result["requestPermission"], (Json { { "ok", "granted" } }));
        EXPECT_EQ(result["permission"], "granted");
        EXPECT_EQ(result["assignment"], "Readonly property");
        EXPECT_EQ(result["cancel"], (Json { { "error", "Command cancel not found" } }));

        auto const calls = service.wait_for_calls(1, delivery_deadline, turn_default_context);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].summary, "Hi");
        EXPECT_EQ(calls[0].body, "there");
        EXPECT_EQ(calls[0].app_name, "org.qadrix.desktop");
        EXPECT_EQ(calls[0].app_icon, "org.qadrix.desktop");
        EXPECT_EQ(calls[0].hints.at("desktop-entry"), "org.qadrix.desktop");
    }

    TEST(NotificationE2e, TwoNotificationsInQuickSuccessionBothArrive)
    {
        FakeNotificationService service;
        ASSERT_EQ(service.failure(), "");
        LoopbackServer server(pages_on_both_roads());
        ASSERT_TRUE(server.ready());
        auto const outcome = run_e2e_app({ .app_url = server.url("/notification_two.html") });
        ASSERT_TRUE(page_reported(outcome));
        EXPECT_EQ((*outcome.report)["result"]["answers"], answered_null(2));

        auto const calls = service.wait_for_calls(2, delivery_deadline, turn_default_context);
        std::map<std::string, std::string> summary_by_body;
        for (auto const& call : calls)
            summary_by_body[call.body] = call.summary;
        EXPECT_EQ(summary_by_body,
            (std::map<std::string, std::string> { { "untitled", "QDX Desktop" }, { "titled", "Second" } }));
    }

    // Run on its own (the answer to GetCapabilities is kept for the process): the service reads
    // the body as markup, so the page's text arrives escaped and shows as the page wrote it.
    TEST(NotificationMarkup, ThePagesBodyArrivesEscapedForAServiceThatReadsMarkup)
    {
        FakeNotificationService service({ "actions", "body", "body-markup" });
        ASSERT_EQ(service.failure(), "");
        LoopbackServer server(pages_on_both_roads());
        ASSERT_TRUE(server.ready());
        auto const outcome = run_e2e_app({ .app_url = server.url("/notification_markup.html") });
        ASSERT_TRUE(page_reported(outcome));
        EXPECT_EQ((*outcome.report)["result"]["answers"], answered_null(1));

        auto const calls = service.wait_for_calls(1, delivery_deadline, turn_default_context);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].summary, "a < b");
        EXPECT_EQ(calls[0].body, "x &lt; y &amp; z &lt;i&gt;not italic&lt;/i&gt;");
    }

    TEST(NotificationE2e, WithoutANotificationServiceThePageIsStillAnsweredAtOnce)
    {
        LoopbackServer server(pages_on_both_roads());
        ASSERT_TRUE(server.ready());
        // The page reports only after its notification was answered and two more calls went
        // through: the program kept running and answering.
        auto const outcome = run_e2e_app({ .app_url = server.url("/notification_one.html") });
        ASSERT_TRUE(page_reported(outcome));
        auto const& result = (*outcome.report)["result"];
        EXPECT_EQ(result["answers"], answered_null(1));
        EXPECT_EQ(result["requestPermission"], (Json { { "ok", "granted" } }));
    }

}
}
