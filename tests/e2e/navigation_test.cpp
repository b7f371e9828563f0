// End-to-end tests of where the window may go: QDX Desktop as it starts for real on GTK under
// Xvfb, its page on one loopback origin trying to reach another. The test-only plugin
// `navigation_test` (granted to local pages of `main`) clicks the web view through GTK, replaces
// the desktop's default handler with a recorder, and lists the page loads the plugins heard of.
// Also: the automation switch, which only a development build reads.
#include "context/generated_context.hpp"
#include "core/app_manager.hpp"
#include "core/command_plugin.hpp"
#include "loopback/loopback_server.hpp"
#include "runtime/gtk/gtk_platform.hpp"
#include "tests/e2e/e2e_app.hpp"
#include "tests/e2e/e2e_pages.hpp"
#include "tests/gui/gtk_test_hooks.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>
#include <vector>

namespace corvane::test {
namespace {

    class NavigationTestPlugin final : public CommandPlugin {
    public:
        explicit NavigationTestPlugin(runtime::gtk::GtkPlatform& platform)
            : CommandPlugin("navigation_test")
        {
            runtime::gtk::GtkTestHooks const hooks(platform);
            hooks.set_uri_launcher([this](const std::string& uri) {
                std::lock_guard const lock(m_mutex);
                m_opened.push_back(uri);
            });
            // The click comes from the loop, after the call that asked for it has its answer.
            add_command("click", [this, &platform, hooks](ipc::Invoke& invoke) {
                auto const x = arguments(invoke).required<double>("x");
                auto const y = arguments(invoke).required<double>("y");
                if (!x || !y)
                    return invoke.resolver.invoke_error(!x ? x.error() : y.error());
                platform.post([this, hooks, at = runtime::LogicalPosition { *x, *y }] {
                    (void)hooks.click_webview(main_webview(), at);
                });
                invoke.resolver.resolve(Json(true));
            });
            add_command("opened", [this](ipc::Invoke& invoke) {
                std::lock_guard const lock(m_mutex);
                invoke.resolver.resolve(Json(m_opened));
            });
            add_command("loads", [this](ipc::Invoke& invoke) {
                std::lock_guard const lock(m_mutex);
                invoke.resolver.resolve(m_loads);
            });
            add_command("automation", [this, hooks](ipc::Invoke& invoke) {
                invoke.resolver.resolve(Json(hooks.automation_allowed(main_webview())));
            });
        }

        void on_page_load(const Webview&, runtime::PageLoadEvent event, std::string_view url) override
        {
            std::lock_guard const lock(m_mutex);
            m_loads.push_back(
                Json::array({ event == runtime::PageLoadEvent::Started ? "started" : "finished", std::string(url) }));
        }

    private:
        runtime::WebviewId main_webview() const
        {
            auto const webview = app().manager().webview("main");
            return webview ? webview->dispatcher().id() : runtime::WebviewId {};
        }

        std::mutex m_mutex;
        std::vector<std::string> m_opened;
        Json m_loads = Json::array();
    };

    E2eRun with_test_plugin(E2eRun run)
    {
        run.extra_plugin
            = [](runtime::gtk::GtkPlatform& gtk) { return std::make_unique<NavigationTestPlugin>(gtk); };
        run.extra_granted_commands = { "plugin:navigation_test|click", "plugin:navigation_test|opened",
            "plugin:navigation_test|loads", "plugin:navigation_test|automation" };
        return run;
    }

    TEST(Navigation, TheWindowStaysOnItsPagesAndClickedLinksLeaveForTheDefaultHandler)
    {
        LoopbackServer foreign(pages_on_both_roads());
        ASSERT_TRUE(foreign.ready());
        auto pages = pages_on_both_roads();
        Page redirect("", { { "Location", foreign.url("/landing.html?by=redirect") } });
        redirect.status = 302;
        pages.emplace("/redirect", std::move(redirect));
        LoopbackServer local(std::move(pages));
        ASSERT_TRUE(local.ready());

        // The ipc road, then the posted-message road, whose answers arrive as evaluated scripts.
        for (std::string const road : { "", "/message" }) {
            SCOPED_TRACE(road.empty() ? "ipc road" : "message road");
            auto const page = local.url(road + "/navigation.html?foreign=" + foreign.origin());
            auto const outcome = run_e2e_app(with_test_plugin({
                .app_url = page,
                .deadline = std::chrono::seconds(60),
                .capture_standard_error = true,
            }));
            // A page of the other origin could not report: the report itself says the window stayed.
            ASSERT_TRUE(page_reported(outcome)) << outcome.standard_error;
            auto const result = json_member(*outcome.report, { "result" });
            EXPECT_EQ(result["href"], Json(page));
            EXPECT_EQ(result["sameDocument"], Json(true));
            // The two clicks reached the desktop's handler, and nothing else did.
            EXPECT_EQ(result["opened"],
                Json::array({ foreign.url("/landing.html?by=link"), foreign.url("/landing.html?by=window-open") }));

            // The assignment and the redirect were held when their documents arrived, a line each.
            // The window.open from an answer: on the ipc road WebKit's own pop-up blocker stops it
            // unasked; on the message road the answer is a script WebKit counts as a gesture, so
            // the policy is asked, finds no press, and refuses it with a line.
            std::vector<std::string> refused { "assignment", "redirect" };
            if (!road.empty())
                refused.push_back("answer");
            std::size_t refusals = 0;
            std::istringstream lines(outcome.standard_error);
            for (std::string line; std::getline(lines, line);) {
                if (line.starts_with("refused a navigation to "))
                    ++refusals;
            }
            EXPECT_EQ(refusals, refused.size()) << outcome.standard_error;
            for (auto const& by : refused) {
                EXPECT_NE(outcome.standard_error.find("refused a navigation to " + foreign.url("/landing.html?by=") + by),
                    std::string::npos)
                    << by;
            }
        }
    }

    // WebDriver automation follows CORVANE_WEBVIEW_AUTOMATION in a development build only.
    TEST(Navigation, AutomationSwitchIsReadOnlyInADevelopmentBuild)
    {
        auto pages = pages_on_both_roads();
        pages.emplace("/automation.html",
            "<!doctype html><script src=\"/e2e.js\"></script><script>"
            "e2e.run(() => window.__CORVANE_INTERNALS__.invoke('plugin:navigation_test|automation'))</script>");
        LoopbackServer local(std::move(pages));
        ASSERT_TRUE(local.ready());
        ::setenv("CORVANE_WEBVIEW_AUTOMATION", "true", 1);
        auto const outcome = run_e2e_app(with_test_plugin({ .app_url = local.url("/automation.html") }));
        ::unsetenv("CORVANE_WEBVIEW_AUTOMATION");
        ASSERT_TRUE(page_reported(outcome));
        EXPECT_EQ(json_member(*outcome.report, { "result" }), Json(qdx::development_build()));
    }

}
}
