// The notification commands on the headless backend, which records notifications: what the
// platform is handed for a page's request, the answers of the three commands, the argument
// failures, and the granted names that have no command here.
#include "plugins/notification/application_identity.hpp"
#include "plugins/notification/notification_builder.hpp"
#include "tests/plugins/notification/notification_app.hpp"

#include <gtest/gtest.h>

namespace qdx::notification::test {
namespace {

    // The expected application name, default icon and process identity after the first `notify`.
    constexpr std::string_view identity = "org.qadrix.desktop";

    // Each row gets a fresh app, calls `notify` with its options, and expects a successful `null`
    // answer and exactly one recorded notification. In the expected values the fields run:
    // identity, title, body, icon, sound.
    TEST(NotificationCommands, NotifyHandsThePlatformTitleBodyIconAndSound)
    {
        struct Case {
            std::string_view name;
            Json options;
            PlatformNotification expected;
        };
        // The application's icon, installed in the icon theme under the identifier.
        auto const automatic = std::string(identity);
        // A missing or null title becomes "QDX Desktop", while a null body stays absent. An https
        // icon is replaced by the application's icon. `id`, `silent`, `extra`, a future `schedule`
        // and `attachments` all decode but leave the recorded notification as if only the title
        // had been sent.
        const Case cases[] = {
            { "title and body; unknown keys ignored", { { "title", "Hi" }, { "body", "there" }, { "foo", 1 } },
                { std::string(identity), "Hi", "there", automatic, std::nullopt } },
            { "no title: the product name", { { "body", "b" } },
                { std::string(identity), "QDX Desktop", "b", automatic, std::nullopt } },
            { "null title and body", { { "title", nullptr }, { "body", nullptr } },
                { std::string(identity), "QDX Desktop", std::nullopt, automatic, std::nullopt } },
            { "icon and sound", { { "title", "t" }, { "icon", "mail-unread" }, { "sound", "message-new-instant" } },
                { std::string(identity), "t", std::nullopt, "mail-unread", "message-new-instant" } },
            { "an icon the service would have to fetch: the application's", { { "title", "t" }, { "icon", "https://example.com/i.png" } },
                { std::string(identity), "t", std::nullopt, automatic, std::nullopt } },
            { "fields the desktop does not use change nothing",
                { { "title", "t" }, { "id", -2147483648LL }, { "silent", true }, { "extra", { { "a", 1 } } },
                    { "schedule",
                        { { "at",
                            { { "date", "2030-01-01T00:00:00Z" }, { "repeating", true },
                                { "allowWhileIdle", false } } } } },
                    { "attachments", Json::array({ { { "id", "a" }, { "url", "https://example.com/a.png" } } }) } },
                { std::string(identity), "t", std::nullopt, automatic, std::nullopt } },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            // A fresh app per row keeps `shown()` down to this row's notification.
            NotificationApp app;
            auto const answer = app.call("plugin:notification|notify", { { "options", c.options } });
            // `answered` separates a call that got a reply from one that got none, before `ok` is
            // checked.
            EXPECT_TRUE(answer.answered);
            EXPECT_TRUE(answer.ok) << answer.body;
            EXPECT_EQ(answer.body, "null");
            // Compares the whole recorded list, so an extra or missing notification fails just as
            // a wrong field does.
            EXPECT_EQ(app.shown(), std::vector<PlatformNotification> { c.expected });
        }
        // The first notification set the process's identity for good.
        EXPECT_EQ(application_identity(), std::string(identity));
        // The identity is process-wide and persists across the fresh apps of the loop. A later
        // registration of a different name is refused with `AlreadySet` and leaves it as it was.
        EXPECT_EQ(register_application_identity("another.identity"), IdentityRegistration::AlreadySet);
        EXPECT_EQ(application_identity(), std::string(identity));
    }

    // Download ends become notifications with no page call. A success shows the file name and
    // carries, as a sixth value, the folder's file URL with the space encoded as %20. A failure
    // with a path shows "name: error", and one with an empty path shows the error alone.
    TEST(DownloadNotifications, TheEndOfADownloadIsANotification)
    {
        NotificationApp app;
        auto const webview = app.handle().manager().webview("main");
        ASSERT_TRUE(webview);
        // Downloads are attributed to the main webview through its dispatcher id.
        auto const id = webview->dispatcher().id();
        app.platform.end_download(id, "/tmp/some folder/report.txt", std::nullopt);
        app.platform.end_download(id, "/tmp/x/unwritable.txt", "Permission denied");
        app.platform.end_download(id, "", "Network error");
        // Runs the platform's pending work so the three download ends are handled before `shown()`
        // is read.
        app.platform.pump_until_idle();
        auto const automatic = std::string(identity);
        // The order of the recorded notifications matches the order of the `end_download` calls.
        EXPECT_EQ(app.shown(),
            (std::vector<PlatformNotification> {
                { std::string(identity), "Download finished", "report.txt", automatic, std::nullopt,
                    "file:///tmp/some%20folder" },
                { std::string(identity), "Download failed", "unwritable.txt: Permission denied", automatic,
                    std::nullopt },
                { std::string(identity), "Download failed", "Network error", automatic, std::nullopt },
            }));
    }

    // A click on a notification that opens nothing brings the window back with the service's
    // token; one on a finished download opens its folder.
    TEST(NotificationClicks, APlainOnePresentsTheWindowAndAFinishedDownloadOpensItsFolder)
    {
        // `click_notification` takes a position in `shown()`. Here 0 is the page's plain
        // notification and 1 is the finished download.
        NotificationApp app;
        auto const windows = app.platform.window_ids();
        ASSERT_EQ(windows.size(), 1u);
        // The window is minimized first, so the test can see a click on the plain notification
        // restore it.
        app.platform.set_flag(windows[0], corvane::runtime::WindowFlag::Minimized, true);
        EXPECT_EQ(app.call("plugin:notification|notify", { { "options", { { "title", "Hi" } } } }).body, "null");
        auto const webview = app.handle().manager().webview("main");
        ASSERT_TRUE(webview);
        app.platform.end_download(webview->dispatcher().id(), "/tmp/some folder/report.txt", std::nullopt);
        app.platform.pump_until_idle();
        ASSERT_EQ(app.shown().size(), 2u);

        // A click on the download opens its folder URL externally and presents no window.
        app.platform.click_notification(1);
        app.platform.pump_until_idle();
        EXPECT_EQ(app.platform.opened_externally(), std::vector<std::string> { "file:///tmp/some%20folder" });
        EXPECT_TRUE(app.platform.presented().empty());
        // A click on the plain notification presents the only window with the token passed in, and
        // clears Minimized.
        app.platform.click_notification(0, "click-token");
        app.platform.pump_until_idle();
        EXPECT_EQ(app.platform.presented(),
            (std::vector<std::pair<corvane::runtime::WindowId, std::string>> { { windows[0], "click-token" } }));
        EXPECT_EQ(app.platform.flag(windows[0], corvane::runtime::WindowFlag::Minimized), false);
    }

    // Two back-to-back calls are both recorded, in call order.
    TEST(NotificationCommands, TwoNotificationsInARowAreBothPosted)
    {
        NotificationApp app;
        auto const first = app.call("plugin:notification|notify", { { "options", { { "title", "one" } } } });
        auto const second = app.call("plugin:notification|notify", { { "options", { { "title", "two" } } } });
        EXPECT_EQ(first.body, "null");
        EXPECT_EQ(second.body, "null");
        auto const posted = app.shown();
        ASSERT_EQ(posted.size(), 2u);
        EXPECT_EQ(posted[0].title, "one");
        EXPECT_EQ(posted[1].title, "two");
    }

    // Every failing call answers not-ok with a JSON string: "invalid args `options` for command
    // `notify`: " followed by the cause. When the key is missing, the cause is the command-level
    // "missing required key" text. "Fortnight" is quoted as sent.
    TEST(NotificationCommands, BadOptionsFailTheCallAndShowNothing)
    {
        struct Case {
            Json args;
            std::string_view error;
        };
        const Case cases[] = {
            { Json::object(), "command notify missing required key options" },
            { { { "options", nullptr } }, "invalid type: null, expected struct NotificationData" },
            { { { "options", { { "id", 2147483648LL } } } }, "invalid value: integer `2147483648`, expected i32" },
            { { { "options", { { "id", 0.5 } } } }, "invalid type: floating point `0.5`, expected i32" },
            { { { "options",
                  { { "schedule",
                      { { "every",
                          { { "interval", "Fortnight" }, { "count", 1 }, { "allowWhileIdle", false } } } } } } } },
                "unknown every kind 'Fortnight'" },
            { { { "options",
                  { { "schedule",
                      { { "every", { { "interval", "day" }, { "count", 256 }, { "allowWhileIdle", false } } } } } } } },
                "invalid value: integer `256`, expected u8" },
        };
        // One app serves all rows, so the empty `shown()` at the end proves that no failing call
        // posted anything.
        NotificationApp app;
        for (auto const& c : cases) {
            SCOPED_TRACE(c.args.dump());
            auto const answer = app.call("plugin:notification|notify", c.args);
            EXPECT_FALSE(answer.ok);
            // The expected body is built as a `Json` string and dumped, so quotes and backticks in
            // the cause are escaped the same way as in the answer.
            EXPECT_EQ(answer.body, Json("invalid args `options` for command `notify`: " + std::string(c.error)).dump());
        }
        EXPECT_TRUE(app.shown().empty());
    }

    // `request_permission` answers the JSON string "granted", and `is_permission_granted` answers
    // the JSON boolean true.
    TEST(NotificationCommands, PermissionIsAlwaysGranted)
    {
        NotificationApp app;
        EXPECT_EQ(app.call("plugin:notification|request_permission").body, R"("granted")");
        auto const granted = app.call("plugin:notification|is_permission_granted");
        EXPECT_TRUE(granted.ok);
        EXPECT_EQ(granted.body, "true");
    }

    // These names have no command here. Each call fails with the JSON string "Command <name> not
    // found".
    TEST(NotificationCommands, GrantedNamesWithoutACommandAreUnknown)
    {
        NotificationApp app;
        for (auto const name : { "batch", "cancel", "check_permissions", "create_channel", "delete_channel",
                 "get_active", "get_pending", "list_channels", "permission_state", "register_action_types",
                 "register_listener", "remove_active", "show" }) {
            SCOPED_TRACE(name);
            auto const answer = app.call(std::string("plugin:notification|") + name);
            EXPECT_FALSE(answer.ok);
            EXPECT_EQ(answer.body, Json("Command " + std::string(name) + " not found").dump());
        }
    }

}
}
