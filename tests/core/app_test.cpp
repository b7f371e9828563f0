// The application's run callback on the headless backend, and the restart target.
#include "base/restart.hpp"
#include "core/app_manager.hpp"
#include "core/builder.hpp"
#include "tests/harness/headless_app.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace corvane {
namespace {

    // Records, for each Destroyed event it sees, whether the window and its web view were still
    // in the manager's tables.
    class DestroyProbe final : public Plugin {
    public:
        // Keeps a reference to the caller's vector, so that vector must stay alive as long as the
        // app can deliver events to this plugin.
        explicit DestroyProbe(std::vector<std::pair<bool, bool>>& seen)
            : m_seen(seen)
        {
        }
        std::string_view name() const override { return "destroy-probe"; }
        Result<void> initialize(const AppHandle&, const Json&) override { return {}; }
        // Of all run events, only a WindowEvent wrapping Destroyed is recorded. Each pair is
        // (window present, web view present) at the moment the plugin hears of it.
        void on_run_event(const AppHandle& app, const runtime::RunEvent& event) override
        {
            auto const* window_event = std::get_if<runtime::run_event::WindowEvent>(&event);
            if (window_event && std::holds_alternative<runtime::Destroyed>(window_event->event))
                m_seen.emplace_back(app.manager().window("main").has_value(), app.manager().webview("main").has_value());
        }

    private:
        std::vector<std::pair<bool, bool>>& m_seen;
    };

    // Closing the window through the headless platform and pumping must deliver exactly one
    // Destroyed. By then the manager has already dropped both the window and the web view labelled
    // main.
    TEST(App, DestroyedWindowIsForgottenBeforePluginsHearOfIt)
    {
        auto app = test::HeadlessApp::with_compiled_in_context();
        std::vector<std::pair<bool, bool>> seen;
        ASSERT_TRUE(register_plugin(app.handle(), std::make_unique<DestroyProbe>(seen)));

        auto const window = app.handle().manager().window("main");
        ASSERT_TRUE(window);
        // The close goes through the platform by the window's dispatcher id, not through the
        // manager; seen is checked only after pump.
        app.platform().press_close_button(window->dispatcher().id());
        app.pump();

        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen.front(), std::pair(false, false));
        EXPECT_FALSE(app.handle().manager().window("main"));
    }

    // Inside a bundle, the target is the executable named by CFBundleExecutable in
    // Contents/Info.plist, in place of the launcher path given. Outside a bundle, the given path
    // comes back unchanged.
    TEST(Restart, TargetIsTheProgramOrTheBundleExecutable)
    {
        auto const root = std::filesystem::temp_directory_path() / "qdx-restart-test";
        // Clears whatever an earlier run left before building the bundle tree.
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "QDX.app/Contents/MacOS");
        std::ofstream(root / "QDX.app/Contents/Info.plist")
            << "<plist><dict><key>CFBundleName</key><string>QDX</string>"
               "<key>CFBundleExecutable</key><string>qdx-desktop</string></dict></plist>";

        EXPECT_EQ(restart_target(root / "QDX.app/Contents/MacOS/launcher"), root / "QDX.app/Contents/MacOS/qdx-desktop");
        EXPECT_EQ(restart_target("/usr/bin/qdx-desktop"), std::filesystem::path("/usr/bin/qdx-desktop"));
        std::filesystem::remove_all(root);
    }

    TEST(Restart, AProgramThatCannotStartIsAnError)
    {
        // A program path that does not exist must come back as a failure from spawn_detached
        // itself.
        EXPECT_FALSE(spawn_detached("/nonexistent/qdx-desktop", {}));
    }

}
}
