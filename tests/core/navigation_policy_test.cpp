// The navigation policy: where the main frame may go, which links leave for the desktop's
// default handler, and that the application's web view is held by it.
#include "context/generated_context.hpp"
#include "core/navigation_policy.hpp"
#include "tests/harness/headless_app.hpp"

#include <gtest/gtest.h>
#include <sstream>

namespace corvane {
namespace {

    using runtime::NavigationDecision;
    using runtime::NavigationKind;
    using runtime::NavigationRequest;

    // Builds a policy from three allowed origins and one remote URL pattern whose host holds a
    // wildcard.
    NavigationPolicy sample_policy()
    {
        auto pattern = ipc::RemoteUrlPattern::parse("http://192.168.*:3000/*");
        EXPECT_TRUE(pattern);
        return NavigationPolicy({ "https://gateway.example", "corvane://localhost", "https://login.example" },
            { std::move(*pattern) });
    }

    // Counts lines as getline sees them, so a last line without a newline still counts and an
    // empty text gives zero.
    std::size_t lines_in(const std::string& text)
    {
        std::size_t lines = 0;
        std::istringstream stream(text);
        for (std::string line; std::getline(stream, line);)
            ++lines;
        return lines;
    }

    // Main-frame responses are held to the allowed origins, the granted pattern, or a blob of an
    // allowed origin. Frame loads of http or https sites and about:blank or about:srcdoc are
    // allowed. Clicked links elsewhere and clicked mailto go out to the desktop. Every other
    // scheme is refused.
    TEST(NavigationPolicy, DecidesEveryKindOfRequest)
    {
        constexpr auto allow = NavigationDecision::Allow;
        constexpr auto refuse = NavigationDecision::Refuse;
        constexpr auto out = NavigationDecision::OpenExternally;
        constexpr auto frame = NavigationKind::Frame;
        constexpr auto new_window = NavigationKind::NewWindow;
        constexpr auto response = NavigationKind::MainFrameResponse;
        struct Case {
            std::string_view name;
            NavigationRequest request;
            NavigationDecision decision;
        };
        const Case cases[] = {
            { "own page", { "https://gateway.example/chats?id=1#end", frame, false, false }, allow },
            { "own page, clicked", { "https://gateway.example/help", frame, true, false }, allow },
            { "own page arrives", { "https://gateway.example/login", response, false, false }, allow },
            { "local app scheme", { "corvane://localhost/index.html", frame, false, false }, allow },
            { "granted pattern", { "http://192.168.4.2:3000/", response, false, false }, allow },
            { "sign-in origin arrives", { "https://login.example/authorize?x=1", response, false, false }, allow },
            { "own page, another port", { "https://gateway.example:8443/", response, false, false }, refuse },
            { "own host over http", { "http://gateway.example/", response, false, false }, refuse },
            { "a name posing as a pattern", { "http://192.168.evil.example:3000/", response, false, false },
                refuse },
            // The main frame is held where its response comes from, wherever redirects led.
            { "another site arrives", { "https://elsewhere.example/", response, false, false }, refuse },
            { "blob of another site arrives", { "blob:https://elsewhere.example/0b5c", response, false, false },
                refuse },
            { "blob of the own page arrives", { "blob:https://gateway.example/0b5c", response, false, false }, allow },
            { "data document arrives", { "data:text/html,<p>x", response, false, false }, refuse },
            // Which frame loads is not known before the response: frames may show other sites.
            { "another site, by script", { "https://elsewhere.example/", frame, false, false }, allow },
            { "another site, redirected", { "https://elsewhere.example/", frame, true, true }, allow },
            { "empty frame", { "about:blank", frame, false, false }, allow },
            { "frame source document", { "about:srcdoc", frame, false, false }, allow },
            // What the user clicks leaves through the desktop.
            { "another site, clicked", { "https://elsewhere.example/page", frame, true, false }, out },
            { "plain http site, clicked", { "http://elsewhere.example/", frame, true, false }, out },
            { "mail address, clicked", { "mailto:someone@example.org", frame, true, false }, out },
            { "new window, clicked", { "https://elsewhere.example/", new_window, true, false }, out },
            { "mail address, by script", { "mailto:someone@example.org", frame, false, false }, refuse },
            { "new window, by script", { "https://elsewhere.example/", new_window, false, false }, refuse },
            { "new window of the own page", { "https://gateway.example/other", new_window, true, false }, refuse },
            // Other schemes stay out, clicked or not.
            { "file", { "file:///etc/passwd", frame, true, false }, refuse },
            { "data", { "data:text/html,<script>x</script>", frame, false, false }, refuse },
            { "javascript", { "javascript:alert(1)", frame, true, false }, refuse },
            { "another application's scheme", { "zoommtg://join?x=1", frame, true, false }, refuse },
            { "the bridge's scheme", { "ipc://localhost/plugin%3Aapp%7Cname", frame, false, false }, refuse },
            { "about, other than blank", { "about:config", frame, false, false }, refuse },
            { "not a URL", { "http://[::1", frame, true, false }, refuse },
            { "empty", { "", response, false, false }, refuse },
        };
        const auto policy = sample_policy();
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // Stderr is captured for each case so every decision's warnings are counted on their
            // own.
            testing::internal::CaptureStderr();
            EXPECT_EQ(policy.decide(c.request), c.decision);
            const auto written = testing::internal::GetCapturedStderr();
            // One warning line for each refusal, and nothing otherwise.
            EXPECT_EQ(lines_in(written), c.decision == refuse ? 1u : 0u) << written;
        }
    }

    // A URL of 100000 extra characters ending in a newline must still give one warning line under
    // 400 bytes that begins with the refused URL. The URL is therefore cut short, and its newline
    // does not split the line.
    TEST(NavigationPolicy, TheRefusalLineIsBounded)
    {
        const auto policy = sample_policy();
        testing::internal::CaptureStderr();
        EXPECT_EQ(policy.decide({ "https://elsewhere.example/" + std::string(100000, 'a') + "\n",
                      NavigationKind::MainFrameResponse, false, false }),
            NavigationDecision::Refuse);
        const auto written = testing::internal::GetCapturedStderr();
        EXPECT_EQ(lines_in(written), 1u);
        EXPECT_LT(written.size(), 400u);
        EXPECT_TRUE(written.starts_with("refused a navigation to https://elsewhere.example/aaa")) << written;
    }

    // The window `main` of the program, on the headless backend: its page's origin and the
    // granted gateway stay, anything else is held or handed out.
    TEST(NavigationPolicy, HoldsTheMainWindow)
    {
        // Uses the compiled-in context, so the allowed origins come from the program's own
        // configuration rather than from sample_policy.
        auto app = test::HeadlessApp::with_compiled_in_context();
        auto& platform = app.platform();
        const auto webview = app.main_webview();
        // The gateway origin is taken from the configured gateway URL, so the test follows
        // whatever that is set to.
        const auto gateway = url::Url::parse(qdx::gateway_url());
        ASSERT_TRUE(gateway);

        EXPECT_EQ(platform.navigate(webview, { app.page_origin() + "/settings", NavigationKind::Frame, false, false }),
            NavigationDecision::Allow);
        EXPECT_EQ(platform.navigate(webview, { gateway->origin() + "/chats", NavigationKind::Frame, false, false }),
            NavigationDecision::Allow);
        // An allowed frame navigation updates the web view's recorded URL on the headless
        // platform.
        EXPECT_EQ(platform.webview(webview)->url, gateway->origin() + "/chats");

        // Captures stderr over three navigations whose refusal warnings are counted below.
        testing::internal::CaptureStderr();
        EXPECT_EQ(platform.navigate(webview, { "https://elsewhere.example/", NavigationKind::Frame, false, false }),
            NavigationDecision::Refuse);
        // The development server is no page of a release.
        EXPECT_EQ(platform.navigate(webview, { "http://localhost:3000/login", NavigationKind::Frame, false, false }),
            qdx::development_build() ? NavigationDecision::Allow : NavigationDecision::Refuse);
        // A clicked file URL is refused outright rather than opened externally.
        EXPECT_EQ(platform.navigate(webview, { "file:///etc/passwd", NavigationKind::Frame, true, false }),
            NavigationDecision::Refuse);
        auto const written = testing::internal::GetCapturedStderr();
        // A release refuses all three. A development build allows the local development server,
        // which leaves two warnings.
        EXPECT_EQ(lines_in(written), qdx::development_build() ? 2u : 3u) << written;
        if (!qdx::development_build()) {
            // In a release, the refusals leave the URL where the last allowed navigation put it.
            EXPECT_EQ(platform.webview(webview)->url, gateway->origin() + "/chats");
        }

        EXPECT_EQ(
            platform.navigate(webview, { "https://elsewhere.example/a", NavigationKind::NewWindow, true, false }),
            NavigationDecision::OpenExternally);
        EXPECT_EQ(platform.navigate(webview, { "mailto:a@example.org", NavigationKind::Frame, true, false }),
            NavigationDecision::OpenExternally);
        // Only the OpenExternally decisions reach the platform's external-open list, in the order
        // they were made.
        EXPECT_EQ(platform.opened_externally(),
            (std::vector<std::string> { "https://elsewhere.example/a", "mailto:a@example.org" }));
    }

}
}
