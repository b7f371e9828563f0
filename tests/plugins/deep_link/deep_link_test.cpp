// Deep links on the headless backend, through the program's own start-up (its builder, plugins
// and setup hook): what one open request becomes for a listening page, on standard output and
// in the current links; and what a page gets when it calls the family's commands itself.
#include "app/launch.hpp"
#include "app/start.hpp"
#include "context/generated_context.hpp"
#include "core/app_manager.hpp"
#include "plugins/deep_link/deep_link_plugin.hpp"
#include "runtime/headless/headless_platform.hpp"
#include "tests/harness/start_app.hpp"

#include <chrono>
#include <fmt/format.h>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::plugins {

namespace {

    // Result of one call: answered stays false when no main web view exists or no answer arrived
    // before the deadline; ok copies the response's success flag, and body holds the answer's JSON
    // text, "<raw>" for a body without JSON text, or the dumped error when there is no body.
    struct Answer {
        bool answered { false };
        bool ok { false };
        std::string body;
    };

    // The program as make_builder() makes it, on the headless backend, with the main window
    // open. Main thread only.
    class DeepLinkApp {
    public:
        // platform is declared before m_app, so the backend already exists when the program is
        // built on it here, and the App is destroyed before the backend it runs on.
        DeepLinkApp()
        {
            test::start_app(qdx::make_builder().build(qdx::make_context(), platform), m_app, platform);
        }

        // A call from the gateway page in the main web view. Some commands answer from the task
        // pool: the loop is pumped until the answer is there.
        Answer invoke(std::string cmd, Json args = Json::object())
        {
            // Calls are made as the main web view's page would make them; without that view there
            // is no one to answer, so the call fails at once and answers the default, unanswered
            // Answer.
            auto webview = m_app->handle().manager().webview("main");
            if (!webview) {
                ADD_FAILURE() << "no main web view";
                return {};
            }
            // Callback 1 and error 2 are the page's callback ids. The URL is the gateway's, so the
            // call comes from the gateway page, and the manager's own invoke key is copied in as a
            // page's call would carry it.
            ipc::InvokeRequest request;
            request.cmd = std::move(cmd);
            request.callback = 1;
            request.error = 2;
            request.url = *url::Url::parse(qdx::gateway_url());
            request.body = ipc::InvokeBody(std::move(args));
            request.invoke_key = m_app->handle().manager().invoke_key();
            // The promise is shared with the callback, so an answer that comes after this function
            // has given up at the deadline still has a live promise to set.
            auto promise = std::make_shared<std::promise<Answer>>();
            auto future = promise->get_future();
            webview->on_message(std::move(request), [promise](ipc::InvokeResponse response) {
                Answer answer { true, response.is_ok(), {} };
                if (auto const* body = response.body())
                    answer.body = body->json_text() ? *body->json_text() : "<raw>";
                else
                    answer.body = response.error()->dump();
                promise->set_value(std::move(answer));
            });
            // Each round pumps the loop, then waits up to 5 ms for the answer; the loop ends when
            // the answer is ready or 10 seconds have passed.
            auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            do
                platform.pump_until_idle();
            while (future.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready
                && std::chrono::steady_clock::now() < deadline);
            // A last pump runs work that the answer itself queued, before the result is read.
            platform.pump_until_idle();
            // No answer within the deadline: the default Answer, with answered false, tells the
            // caller.
            if (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                return {};
            return future.get();
        }

        // Registers a page listener for the deep-link event with target Any; answers its id.
        std::string listen_from_page()
        {
            // Handler 9 is the page's callback id; the body that comes back is the listener id,
            // which delivery_of puts in the expected delivery script.
            auto const answer = invoke("plugin:event|listen",
                Json { { "event", deep_link_event }, { "target", { { "kind", "Any" } } }, { "handler", 9 } });
            EXPECT_TRUE(answer.ok) << answer.body;
            return answer.body;
        }

        // The system asks us to open `urls`; answers what the program wrote on standard output
        // meanwhile.
        std::string open(std::vector<std::string> urls)
        {
            // Capturing only around the open request and its pump makes the answer hold just what
            // this request printed.
            testing::internal::CaptureStdout();
            platform.open_urls(std::move(urls));
            platform.pump_until_idle();
            return testing::internal::GetCapturedStdout();
        }

        // The deep-link deliveries evaluated in the main page so far.
        std::vector<std::string> page_deliveries()
        {
            std::vector<std::string> found;
            // The main web view's dispatcher id finds the backend's record of that view. The
            // doubled braces in the format are literal braces, so each script is matched on the
            // text deliver({ event: '…' with the deep-link event's name.
            auto const* record = platform.webview(m_app->handle().manager().webview("main")->dispatcher().id());
            for (auto const& script : record->evaluated_scripts) {
                if (script.find(fmt::format("deliver({{ event: '{}'", deep_link_event)) != std::string::npos)
                    found.push_back(script);
            }
            return found;
        }

        // The DeepLink state may be missing; then the answer is nullopt, and it is also nullopt
        // while current() has nothing to give.
        std::optional<std::vector<std::string>> current_links() const
        {
            auto const state = m_app->handle().manager().state().get<DeepLink>();
            return state ? state->current() : std::nullopt;
        }

        // Public, so tests can drive the backend directly (open URLs, pump, read records).
        runtime::headless::HeadlessPlatform platform;

    private:
        std::optional<App> m_app;
    };

    // The expected delivery script: the event name, the payload as JSON text, and the listener id
    // in a list.
    std::string delivery_of(std::string_view payload, std::string_view listener)
    {
        return fmt::format("deliver({{ event: '{}', payload: {} }}, [{}])", deep_link_event, payload, listener);
    }

    // A fresh program for each case, so the current links and the deliveries come only from that
    // case's single request.
    TEST(DeepLinks, EachOpenRequestIsOneEventOneLineAndTheCurrentLinks)
    {
        struct Case {
            std::string_view name;
            std::vector<std::string> opened;
            std::string_view payload;
            std::vector<std::string> current;
        };
        // Parsed links are reported by href: in the fourth case the host is lower-cased, the
        // default port 443 is dropped and "/a/../b" resolves to "/b". Texts that do not parse are
        // dropped. An empty request still prints "[]" and sets the current links to an empty list,
        // which is not the same as nullopt.
        const Case cases[] = {
            { "one link", { "qdx://open?id=7" }, R"(["qdx://open?id=7"])", { "qdx://open?id=7" } },
            { "two links in order", { "qdx://open?id=2", "qdx://open?id=1" },
                R"(["qdx://open?id=2","qdx://open?id=1"])", { "qdx://open?id=2", "qdx://open?id=1" } },
            // Parsing lower-cases the scheme; the rest of a non-special URL stays as it came.
            { "upper-case scheme", { "QDX://Open?ID=7" }, R"(["qdx://Open?ID=7"])", { "qdx://Open?ID=7" } },
            { "hrefs, not the texts", { "HTTPS://Gateway.Example:443/a/../b" }, R"(["https://gateway.example/b"])",
                { "https://gateway.example/b" } },
            { "unparsable links left out", { "not a link", "qdx://open?id=7", "https://exa mple.org/", "" },
                R"(["qdx://open?id=7"])", { "qdx://open?id=7" } },
            { "nothing to open", {}, "[]", {} },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            DeepLinkApp app;
            auto const listener = app.listen_from_page();
            // Before any open request there are no current links at all.
            EXPECT_EQ(app.current_links(), std::nullopt);

            EXPECT_EQ(app.open(c.opened), fmt::format("Deep link received: {}\n", c.payload));
            auto const deliveries = app.page_deliveries();
            // One delivery per open request, however many links it carries.
            ASSERT_EQ(deliveries.size(), 1u);
            EXPECT_NE(deliveries.front().find(delivery_of(c.payload, listener)), std::string::npos)
                << deliveries.front();
            EXPECT_EQ(app.current_links(), c.current);
        }
    }

    // The second request replaces the first one's links, and the page's second delivery carries
    // only that request's link.
    TEST(DeepLinks, ALaterRequestReplacesTheCurrentLinksAndIsReportedOnItsOwn)
    {
        DeepLinkApp app;
        auto const listener = app.listen_from_page();
        EXPECT_EQ(app.open({ "qdx://open?id=1", "qdx://open?id=2" }),
            "Deep link received: [\"qdx://open?id=1\",\"qdx://open?id=2\"]\n");
        EXPECT_EQ(app.open({ "qdx://open?id=3" }), "Deep link received: [\"qdx://open?id=3\"]\n");
        EXPECT_EQ(app.current_links(), (std::vector<std::string> { "qdx://open?id=3" }));
        auto const deliveries = app.page_deliveries();
        ASSERT_EQ(deliveries.size(), 2u);
        EXPECT_NE(deliveries[1].find(delivery_of(R"(["qdx://open?id=3"])", listener)), std::string::npos);
    }

    // Each command is refused by the ACL with an answer, not a timeout, and refused even after a
    // link was opened and with a protocol given.
    TEST(DeepLinks, PagesCannotCallTheFamilysCommands)
    {
        DeepLinkApp app;
        app.open({ "qdx://open?id=7" });
        for (std::string_view command : { "get_current", "register", "unregister", "is_registered" }) {
            SCOPED_TRACE(command);
            auto const answer = app.invoke(fmt::format("plugin:deep-link|{}", command), Json { { "protocol", "qdx" } });
            ASSERT_TRUE(answer.answered);
            EXPECT_FALSE(answer.ok);
            EXPECT_EQ(answer.body, fmt::format(R"("Command plugin:deep-link|{} not allowed by ACL")", command));
        }
    }

    // Only arguments that parse as URLs are kept, as their hrefs: the program name, the flag and
    // the relative path are dropped, the scheme and host of the web link are lower-cased, and in
    // the last link the space and the two bytes above 127 are percent-encoded as %20, %C3 and %A9.
    TEST(LaunchLinks, AreTheHrefsOfTheArgumentsThatParseAsUrls)
    {
        char program[] = "qdx-desktop";
        char link[] = "qdx://open?id=7";
        char flag[] = "--verbose";
        char path[] = "notes/today.txt";
        char web[] = "HTTPS://Gateway.Example/login";
        char spaced[] = "qdx://open?q=a b\xC3\xA9";
        char* const arguments[] = { program, link, flag, path, web, spaced };
        EXPECT_EQ(qdx::launch_links(arguments),
            (std::vector<std::string> {
                "qdx://open?id=7", "https://gateway.example/login", "qdx://open?q=a%20b%C3%A9" }));
        // With only the program name there is nothing to keep.
        char* const alone[] = { program };
        EXPECT_TRUE(qdx::launch_links(alone).empty());
    }

}

}
