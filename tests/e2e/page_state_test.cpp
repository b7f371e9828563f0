// End-to-end test of what a page leaves with the application: QDX Desktop as it starts for real
// on WebKitGTK under Xvfb, its page (pages/page_state.html) reloading itself. Besides the
// harness's `e2e` plugin, the test-only plugin `page_state` (granted to local pages of `main`)
// tells the page which window-targeted page listeners the registry still holds.
#include "core/app_manager.hpp"
#include "core/command_plugin.hpp"
#include "loopback/loopback_server.hpp"
#include "tests/e2e/e2e_app.hpp"
#include "tests/e2e/e2e_pages.hpp"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

    class PageStatePlugin final : public CommandPlugin {
    public:
        PageStatePlugin()
            : CommandPlugin("page_state")
        {
            // Whether some page listens to each event with the window `main` as its target.
            add_command("held", [this](ipc::Invoke& invoke) {
                auto const& listeners = app().manager().listeners();
                invoke.resolver.resolve({ { "closeRequested", listeners.has_js_listener("corvane://close-requested", "main") },
                    { "probe", listeners.has_js_listener("page-state://probe", "main") } });
            });
        }
    };

    // Two reloads, each page leaving a close-request listener, a probe listener and a parked
    // channel message behind: none of it reaches the next page, which listens and streams as usual.
    TEST(PageState, ListenersAndParkedMessagesEndWithTheirPage)
    {
        LoopbackServer server(pages_on_both_roads());
        ASSERT_TRUE(server.ready());
        auto const outcome = run_e2e_app({ .app_url = server.url("/page_state.html"),
            .deadline = std::chrono::seconds(60),
            .extra_plugin = [](runtime::gtk::GtkPlatform&) { return std::make_unique<PageStatePlugin>(); },
            .extra_granted_commands = { "plugin:page_state|held" } });
        ASSERT_TRUE(page_reported(outcome));
        // A copy: reading a missing member of it then gives null instead of undefined behaviour.
        Json result = (*outcome.report)["result"];

        Json const none = { { "closeRequested", false }, { "probe", false } };
        Json const both = { { "closeRequested", true }, { "probe", true } };
        ASSERT_EQ(result["earlier"].size(), 2u) << result.dump();
        for (auto& page : result["earlier"]) {
            EXPECT_EQ(page["before"], none) << "listeners of an earlier page were still held";
            EXPECT_EQ(page["during"], both) << "the page's own listeners were not recorded";
            EXPECT_TRUE(page["dataId"].is_string());
        }
        EXPECT_EQ(result["before"], none) << "listeners of an earlier page were still held";
        ASSERT_EQ(result["oldFetches"].size(), 2u);
        for (auto& fetched : result["oldFetches"])
            EXPECT_EQ(json_member(fetched, { "error" }), "data not found") << fetched.dump().substr(0, 100);

        // The last page's own channel (parked messages included) and listener work.
        EXPECT_EQ(json_member(result, { "sent", "sent" }), 8);
        EXPECT_EQ(json_member(result, { "received", "delivered" }), 8);
        EXPECT_EQ(json_member(result, { "received", "problems" }), Json::array());
        EXPECT_EQ(result["heard"], (Json::array({ { { "event", "page-state://probe" }, { "payload", 2 } } })));
    }

}
}
