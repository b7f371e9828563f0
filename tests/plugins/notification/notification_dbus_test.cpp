// Delivery through D-Bus: the notification commands on the headless backend with the GTK
// backend's notifications facet, against a fake notification service on a private session bus that starts no
// services (dbus-run-session with tests/env/session-bus.conf: without it, the bus would start
// whatever notification server the machine has installed). The facet's D-Bus completions run in the process's default GLib
// context, which these tests turn while they wait, as the GTK loop does in the program.
#include "base/log.hpp"
#include "plugins/notification/notification_builder.hpp"
#include "runtime/gtk/gio_notifications.hpp"
#include "tests/plugins/notification/fake_notification_service.hpp"
#include "tests/plugins/notification/notification_app.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gio/gio.h>
#include <gtest/gtest.h>

namespace qdx::notification::test {
namespace {

    using namespace std::chrono_literals;

    constexpr auto deadline = 20s;

    void turn_default_context()
    {
        while (g_main_context_iteration(nullptr, FALSE)) { }
    }

    Json notify_args(Json options) { return { { "options", std::move(options) } }; }

    // Keeps the debug log lines that start with a prefix; any thread may log.
    class LogCapture {
    public:
        LogCapture()
        {
            m_previous = corvane::log::set_sink([this](corvane::log::Level, std::string_view line) {
                std::lock_guard const lock(m_mutex);
                m_lines.emplace_back(line);
            });
        }
        ~LogCapture() { corvane::log::set_sink(std::move(m_previous)); }

        // Turns the default context until a line starting with `prefix` was logged.
        bool wait_for(std::string_view prefix)
        {
            auto const end = std::chrono::steady_clock::now() + deadline;
            while (std::chrono::steady_clock::now() < end) {
                turn_default_context();
                {
                    std::lock_guard const lock(m_mutex);
                    if (std::any_of(
                            m_lines.begin(), m_lines.end(), [&](auto const& l) { return l.starts_with(prefix); }))
                        return true;
                }
                std::this_thread::sleep_for(5ms);
            }
            return false;
        }

    private:
        std::mutex m_mutex;
        std::vector<std::string> m_lines;
        corvane::log::Sink m_previous;
    };

    TEST(NotificationDelivery, EachNotificationIsOneNotifyCall)
    {
        FakeNotificationService service;
        ASSERT_EQ(service.failure(), "");
        NotificationApp app(std::make_unique<corvane::runtime::gtk::GioNotifications>());

        auto const answer = app.call("plugin:notification|notify",
            notify_args({ { "title", "Hi" }, { "body", "there" }, { "foo", 1 } }), turn_default_context);
        EXPECT_EQ(answer.body, "null");
        auto calls = service.wait_for_calls(1, deadline, turn_default_context);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].app_name, "org.qadrix.desktop");
        EXPECT_EQ(calls[0].replaces_id, 0u);
        EXPECT_EQ(calls[0].app_icon, "org.qadrix.desktop");
        EXPECT_EQ(calls[0].summary, "Hi");
        EXPECT_EQ(calls[0].body, "there");
        // A click on it brings the window back.
        EXPECT_EQ(calls[0].actions, (std::vector<std::string> { "default", "Open" }));
        EXPECT_EQ(calls[0].hints, (std::map<std::string, std::string> { { "desktop-entry", "org.qadrix.desktop" } }));
        EXPECT_EQ(calls[0].expire_timeout, -1);

        app.call("plugin:notification|notify", notify_args({ { "icon", "mail-unread" }, { "sound", "bell" } }),
            turn_default_context);
        calls = service.wait_for_calls(2, deadline, turn_default_context);
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[1].summary, "QDX Desktop");
        EXPECT_EQ(calls[1].body, "");
        EXPECT_EQ(calls[1].app_icon, "mail-unread");
        EXPECT_EQ(calls[1].hints,
            (std::map<std::string, std::string> {
                { "desktop-entry", "org.qadrix.desktop" }, { "sound-name", "bell" } }));
    }

    // The body is plain text: to a service that reads markup it goes escaped, so that the user
    // sees what the page wrote; to one that does not, it goes as it is. The title is never markup.
    // Each service runs in a process of its own: the answer to GetCapabilities is kept.
    struct Written {
        std::string body;
        std::string escaped;
    };
    const Written written[] = {
        { "x < y & z", "x &lt; y &amp; z" },
        { R"(<b>bold</b> <a href="file:///etc">link</a> &amp;)",
            "&lt;b&gt;bold&lt;/b&gt; &lt;a href=&quot;file:///etc&quot;&gt;link&lt;/a&gt; &amp;amp;" },
    };

    void expect_bodies(std::vector<std::string> capabilities, bool escaped)
    {
        FakeNotificationService service(std::move(capabilities));
        ASSERT_EQ(service.failure(), "");
        NotificationApp app(std::make_unique<corvane::runtime::gtk::GioNotifications>());
        for (auto const& [index, text] : { std::pair { 0, written[0] }, std::pair { 1, written[1] } }) {
            app.call("plugin:notification|notify",
                notify_args({ { "title", "a < b " + std::to_string(index) }, { "body", text.body } }),
                turn_default_context);
        }
        auto const calls = service.wait_for_calls(2, deadline, turn_default_context);
        ASSERT_EQ(calls.size(), 2u);
        for (auto const& call : calls) {
            SCOPED_TRACE(call.summary);
            auto const index = call.summary == "a < b 1" ? 1 : 0;
            EXPECT_TRUE(call.summary == "a < b 0" || call.summary == "a < b 1");
            EXPECT_EQ(call.body, escaped ? written[index].escaped : written[index].body);
        }
    }

    TEST(NotificationDelivery, BodyGoesAsItIsToAServiceWithoutMarkup) { expect_bodies({ "body", "sound" }, false); }

    TEST(BodyMarkup, BodyGoesEscapedToAServiceThatReadsMarkup)
    {
        expect_bodies({ "actions", "body", "body-markup" }, true);
    }

    TEST(NotificationDelivery, NotificationsInQuickSuccessionAllArrive)
    {
        FakeNotificationService service;
        ASSERT_EQ(service.failure(), "");
        NotificationApp app(std::make_unique<corvane::runtime::gtk::GioNotifications>());
        // The first call starts connecting to the bus; the others come while it is under way.
        for (auto const title : { "one", "two", "three" })
            EXPECT_EQ(app.call("plugin:notification|notify", notify_args({ { "title", title } })).body, "null");
        auto const calls = service.wait_for_calls(3, deadline, turn_default_context);
        std::vector<std::string> titles;
        for (auto const& call : calls)
            titles.push_back(call.summary);
        std::sort(titles.begin(), titles.end());
        EXPECT_EQ(titles, (std::vector<std::string> { "one", "three", "two" }));
    }

    // A click on a notification with nothing to open presents the main window, with the token
    // the service sent for the click, so the desktop lets it take the focus.
    TEST(NotificationDelivery, AClickOnAPlainNotificationPresentsTheWindow)
    {
        FakeNotificationService service;
        ASSERT_EQ(service.failure(), "");
        NotificationApp app(std::make_unique<corvane::runtime::gtk::GioNotifications>());
        auto const windows = app.platform.window_ids();
        ASSERT_EQ(windows.size(), 1u);
        app.platform.set_flag(windows[0], corvane::runtime::WindowFlag::Minimized, true);

        app.call("plugin:notification|notify", notify_args({ { "title", "Hi" } }), turn_default_context);
        ASSERT_EQ(service.wait_for_calls(1, deadline, turn_default_context).size(), 1u);
        service.click(1, "click-token");
        auto const end = std::chrono::steady_clock::now() + deadline;
        while (app.platform.presented().empty() && std::chrono::steady_clock::now() < end) {
            turn_default_context();
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_EQ(app.platform.presented(),
            (std::vector<std::pair<corvane::runtime::WindowId, std::string>> { { windows[0], "click-token" } }));
        EXPECT_EQ(app.platform.flag(windows[0], corvane::runtime::WindowFlag::Minimized), false);
    }

    TEST(NotificationDelivery, NoServiceOnTheBusCostsTheCallNothing)
    {
        LogCapture log;
        NotificationApp app(std::make_unique<corvane::runtime::gtk::GioNotifications>());
        auto const answer = app.call("plugin:notification|notify", notify_args({ { "title", "lost" } }));
        EXPECT_TRUE(answer.ok);
        EXPECT_EQ(answer.body, "null");
        // The bus itself says no one has the name: the call ended, it is not left hanging.
        EXPECT_TRUE(log.wait_for("the notification service did not take a notification: "));
        EXPECT_EQ(app.call("plugin:notification|is_permission_granted").body, "true");
    }

    TEST(NoSessionBus, NotifyStillAnswersAndTheAppKeepsRunning)
    {
        char const* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        std::string const prefix = "unix:path=";
        if (!address || !std::string_view(address).starts_with(prefix)
            || std::filesystem::exists(std::string_view(address).substr(prefix.size())))
            GTEST_SKIP() << "needs DBUS_SESSION_BUS_ADDRESS set to a socket that does not exist";

        LogCapture log;
        NotificationApp app(std::make_unique<corvane::runtime::gtk::GioNotifications>());
        for (auto const title : { "first", "second" }) {
            SCOPED_TRACE(title);
            auto const answer = app.call("plugin:notification|notify", notify_args({ { "title", title } }));
            EXPECT_TRUE(answer.ok);
            EXPECT_EQ(answer.body, "null");
        }
        EXPECT_TRUE(log.wait_for("no session bus for notifications: "));
        EXPECT_EQ(app.call("plugin:notification|request_permission").body, R"("granted")");
    }

}
}
