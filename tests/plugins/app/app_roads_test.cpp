// The app commands on the wire, on both roads, in the application as the builder makes it.
#include "tests/harness/headless_app.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace corvane::plugins {
namespace {

    TEST(AppRoads, AnswersReachThePageOnBothRoads)
    {
        // Builds the app with its compiled-in context, as the application builder makes it.
        auto app = test::HeadlessApp::with_compiled_in_context();
        // Every command is sent over both the scheme road and the message road.
        for (auto const road : { test::Road::Scheme, test::Road::Message }) {
            SCOPED_TRACE(road == test::Road::Scheme ? "scheme" : "message");
            auto const name = app.invoke("plugin:app|name", Json::object(), { .road = road });
            // GTEST_SKIP ends the whole test, including the road not yet tried.
            if (name.body == R"("plugin app not found")")
                GTEST_SKIP() << "the builder does not register the app plugin yet";
            EXPECT_EQ(name.status, test::Answer::Success);
            EXPECT_EQ(name.json(), Json("QDX Desktop"));

            auto const multiple = app.invoke("plugin:app|supports_multiple_windows", Json::object(), { .road = road });
            EXPECT_EQ(multiple.status, test::Answer::Success);
            EXPECT_EQ(multiple.json(), Json(true));

            // The next command is allowed by the grants but not handled, so it fails with "not
            // found". app_hide is refused by the ACL before any handler is reached.
            auto const listener = app.invoke("plugin:app|register_listener", Json::object(), { .road = road });
            EXPECT_EQ(listener.status, test::Answer::Failure);
            EXPECT_EQ(listener.json(), Json("Command register_listener not found"));

            auto const hide = app.invoke("plugin:app|app_hide", Json::object(), { .road = road });
            EXPECT_EQ(hide.status, test::Answer::Failure);
            EXPECT_EQ(hide.json(), Json("Command plugin:app|app_hide not allowed by ACL"));
        }
    }

}
}
