// A page's notification icon as the notification service gets it: theme names and the files the
// application ships pass, everything else (what the service would have to fetch, cannot find, or
// any other file on the machine) becomes the application's icon.
#include "plugins/notification/notification_icon.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace qdx::notification::test {
namespace {

    constexpr std::string_view application = "org.qadrix.desktop";

    TEST(NotificationIcon, OnlyWhatTheServiceCanShowPasses)
    {
        auto const scratch = std::filesystem::temp_directory_path() / ("qdx-icon-test-" + std::to_string(::getpid()));
        auto const folder = scratch / "shipped";
        std::filesystem::create_directories(folder);
        auto const icon = (folder / "bell icon.png").string();
        std::ofstream(icon) << "not really a PNG";
        auto const elsewhere = (scratch / "elsewhere.png").string();
        std::ofstream(elsewhere) << "not shipped";
        std::filesystem::create_symlink(elsewhere, folder / "link.png");
        auto const large = (folder / "large.png").string();
        std::ofstream(large) << std::string(1024 * 1024 + 1, 'x');

        struct Case {
            std::optional<std::string> requested;
            std::string expected;
        };
        const Case cases[] = {
            { std::nullopt, std::string(application) },
            { "", std::string(application) },
            // Theme names stay.
            { "mail-unread", "mail-unread" },
            { "org.gnome.Maps", "org.gnome.Maps" },
            { "user-trash-full-symbolic", "user-trash-full-symbolic" },
            // An existing local file, by path or by file: URL, becomes its path.
            { icon, icon },
            { "file://" + folder.string() + "/bell%20icon.png", icon },
            { "FILE://localhost" + folder.string() + "/bell%20icon.png", icon },
            // Files the application does not ship are not handed to the service, however named.
            { elsewhere, std::string(application) },
            { "file://" + elsewhere, std::string(application) },
            { folder.string() + "/../elsewhere.png", std::string(application) },
            { folder.string() + "/link.png", std::string(application) },
            { "/etc/passwd", std::string(application) },
            { large, std::string(application) },
            // Missing files, folders, devices and other hosts' files are not shown.
            { folder.string() + "/missing.png", std::string(application) },
            { "file://" + folder.string() + "/missing.png", std::string(application) },
            { folder.string(), std::string(application) },
            { "/dev/zero", std::string(application) },
            { "file://elsewhere.example" + folder.string() + "/bell%20icon.png", std::string(application) },
            { "file://" + folder.string() + "/bell%20icon.png%00.txt", std::string(application) },
            // Nothing is fetched: web and data URLs, and paths relative to the page.
            { "https://gateway.example/icon.png", std::string(application) },
            { "http://127.0.0.1/icon.png", std::string(application) },
            { "data:image/png;base64,iVBORw0KGgo=", std::string(application) },
            { "icons/bell.png", std::string(application) },
            { "bell.png", std::string(application) },
            { "Bell.SVG", std::string(application) },
            { "./bell.png", std::string(application) },
            { "../bell.png", std::string(application) },
            { "bell icon", std::string(application) },
            { std::string(256, 'a'), std::string(application) },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.requested.value_or("(none)"));
            EXPECT_EQ(notification_icon(c.requested, application, folder), c.expected);
        }
        // Without a resource directory no file passes.
        EXPECT_EQ(notification_icon(icon, application, {}), application);
        std::filesystem::remove_all(scratch);
    }

}
}
