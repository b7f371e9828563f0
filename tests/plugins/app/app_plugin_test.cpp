// The app command family as the main page sees it: the answers, the commands the grants allow
// but nothing handles, the commands the grants refuse, and the package-kind marker.
#include "plugins/app/bundle_type.hpp"
#include "tests/plugins/plugin_app.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

namespace corvane::plugins {

namespace {

    // Built at run time, so that the test program holds the marker's text only once, in the
    // marker itself.
    std::string marker_with(std::string_view suffix)
    {
        return std::string("__CORVANE_BUNDLE_TYPE_VAR_") + std::string(suffix);
    }

    TEST(AppCommands, AnswerTheApplicationsValues)
    {
        plugin_test::PluginApp app;
        struct Case {
            std::string_view command;
            std::string_view body;
        };
        const Case cases[] = {
            { "name", R"("QDX Desktop")" },
            { "version", R"("0.1.5")" },
            { "corvane_version", R"("2.11.5")" },
            { "identifier", R"("org.qadrix.desktop")" },
            { "bundle_type", R"("app")" },
            { "supports_multiple_windows", "true" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.command);
            // Arguments are ignored, whatever they are.
            auto const answer = app.invoke(fmt::format("plugin:app|{}", c.command), Json { { "unexpected", 1 } });
            ASSERT_TRUE(answer.answered);
            EXPECT_TRUE(answer.ok);
            EXPECT_EQ(answer.body, c.body);
        }
    }

    TEST(AppCommands, AllowedListenerCommandsAreUnknown)
    {
        plugin_test::PluginApp app;
        for (std::string_view command : { "register_listener", "remove_listener" }) {
            SCOPED_TRACE(command);
            auto const answer = app.invoke(fmt::format("plugin:app|{}", command));
            EXPECT_FALSE(answer.ok);
            EXPECT_EQ(answer.body, fmt::format(R"("Command {} not found")", command));
        }
    }

    TEST(AppCommands, UngrantedCommandsAreRefusedAndChangeNothing)
    {
        plugin_test::PluginApp app;
        auto const window = app.platform.window_ids().front();
        for (std::string_view command : { "app_show", "app_hide", "default_window_icon", "set_app_theme",
                 "set_dock_visibility", "fetch_data_store_identifiers", "remove_data_store" }) {
            SCOPED_TRACE(command);
            auto const answer = app.invoke(fmt::format("plugin:app|{}", command));
            EXPECT_FALSE(answer.ok);
            EXPECT_EQ(answer.body, fmt::format(R"("Command plugin:app|{} not allowed by ACL")", command));
        }
        EXPECT_TRUE(app.platform.flag(window, runtime::WindowFlag::Visible).value_or(false));
    }

    TEST(BundleType, MarkerSuffixNamesThePackageKind)
    {
        struct Case {
            std::string marker;
            std::string_view name;
        };
        const Case cases[] = {
            { marker_with("UNK"), "app" },
            { marker_with("DEB"), "deb" },
            { marker_with("RPM"), "rpm" },
            { marker_with("APP"), "appimage" },
            { marker_with("MSI"), "msi" },
            { marker_with("NSS"), "nsis" },
            // Only the exact upper-case suffixes count; anything else is the app bundle.
            { marker_with("deb"), "app" },
            { marker_with("DMG"), "app" },
            { marker_with("DEBX"), "app" },
            { marker_with("DE"), "app" },
            { "__CORVANE_BUNDLE_TYPE_VAX_DEB", "app" },
            { "", "app" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.marker);
            EXPECT_EQ(bundle_type_name(bundle_type_from_marker(c.marker)), c.name);
        }
    }

    // A packaging step rewrites the marker in the file; the command must read the bytes as they
    // are then, not the text the compiler saw.
    TEST(BundleType, CommandReadsTheRewrittenMarker)
    {
        plugin_test::PluginApp app;
        struct Case {
            std::string_view suffix;
            std::string_view body;
        };
        const Case cases[] = { { "DEB", R"("deb")" }, { "NSS", R"("nsis")" }, { "APP", R"("appimage")" } };
        auto const suffix_at = marker_with("").size();
        for (const auto& c : cases) {
            SCOPED_TRACE(c.suffix);
            for (std::size_t i = 0; i < 3; ++i)
                bundle_type_marker[suffix_at + i] = c.suffix[i];
            EXPECT_EQ(app.invoke("plugin:app|bundle_type").body, c.body);
        }
        for (std::size_t i = 0; i < 3; ++i)
            bundle_type_marker[suffix_at + i] = "UNK"[i];
        EXPECT_EQ(app.invoke("plugin:app|bundle_type").body, R"("app")");
    }

    // The packaging step finds the marker by its text in the built file: it must be there, once.
    TEST(BundleType, MarkerTextIsInTheProgramFileOnce)
    {
        std::ifstream file("/proc/self/exe", std::ios::binary);
        ASSERT_TRUE(file);
        std::string const bytes { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
        auto const marker = marker_with("UNK");
        std::size_t count = 0;
        for (auto at = bytes.find(marker); at != std::string::npos; at = bytes.find(marker, at + 1))
            ++count;
        EXPECT_EQ(count, 1u);
    }

}
}
