// Deep links with the real program: qdx-desktop is one instance per D-Bus session, so opening a
// qdx:// link while it runs (a second launch with the link as its argument, as a desktop's URL
// opener does it) reaches the running instance, its listening page and its standard output,
// and the second process ends at once. A first launch with a link delivers it once the
// window is up; without a session bus every launch runs on its own.
#include "tests/program/child_process.hpp"
#include "tests/program/gateway_stand_in.hpp"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace qdx::test {
namespace {

    using namespace std::chrono_literals;

    constexpr auto page_deadline = 90s;
    constexpr std::chrono::milliseconds exit_deadline = 30s;
    constexpr std::string_view link = "qdx://open?id=7";
    constexpr std::string_view line = "Deep link received: [\"qdx://open?id=7\"]\n";

    // Polls the child's standard output until it holds `text` or the deadline passes.
    bool wait_for_output(const ChildProcess& program, std::string_view text, Clock::duration timeout)
    {
        auto const deadline = Clock::now() + timeout;
        while (program.standard_output().find(text) == std::string::npos) {
            if (Clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    class DeepLinkProgram : public ::testing::Test {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(gateway.ready()) << "cannot listen on 127.0.0.1:" << QDX_PROGRAM_TEST_PORT;
        }

        // Starts the program and waits for its page to answer `path`.
        std::unique_ptr<ChildProcess> start(const std::vector<std::string>& environment,
            const std::vector<std::string>& arguments, std::string_view path, std::size_t times = 1)
        {
            auto program = std::make_unique<ChildProcess>(QDX_PROGRAM, environment, arguments);
            EXPECT_TRUE(program->started());
            EXPECT_TRUE(gateway.wait_for(path, times, page_deadline))
                << "the page never requested " << path << "; " << describe(program->wait(0ms)) << "; standard error:\n"
                << program->standard_error();
            return program;
        }

        GatewayStandIn gateway { QDX_PROGRAM_TEST_PORT, std::string(listening_page) };
    };

    TEST_F(DeepLinkProgram, ALinkOpenedWhileItRunsReachesTheRunningInstanceAndTheSecondLaunchEnds)
    {
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "needs a D-Bus session: run under dbus-run-session";
        auto const running = start(environment_with({}), {}, "/listening");
        ASSERT_EQ(gateway.count("/listen-failed"), 0u);

        ChildProcess second(QDX_PROGRAM, environment_with({}), { std::string(link) });
        ASSERT_TRUE(second.started());
        auto const status = second.wait(exit_deadline);
        ASSERT_TRUE(status && WIFEXITED(*status)) << describe(status);
        EXPECT_EQ(WEXITSTATUS(*status), 0);
        EXPECT_EQ(second.standard_output(), "");
        EXPECT_EQ(second.standard_error(), "");

        EXPECT_TRUE(gateway.wait_for(deep_link_report_path(R"(["qdx://open?id=7"])"), 1, page_deadline))
            << "the page's listener did not receive the link";
        EXPECT_TRUE(wait_for_output(*running, line, page_deadline));
        EXPECT_EQ(running->standard_output(), line);
        EXPECT_TRUE(running->running()) << describe(running->wait(0ms));
        running->stop();
    }

    TEST_F(DeepLinkProgram, AFirstLaunchWithALinkDeliversItOnceItsWindowIsUp)
    {
        auto const program = start(environment_with({}), { std::string(link) }, "/loaded");
        EXPECT_TRUE(wait_for_output(*program, line, page_deadline)) << program->standard_output();
        EXPECT_EQ(program->standard_output(), line);
        EXPECT_TRUE(program->running()) << describe(program->wait(0ms));
        program->stop();
    }

    TEST_F(DeepLinkProgram, WithoutASessionBusEveryLaunchRunsOnItsOwn)
    {
        // An address no client can connect to; WebKit's sandbox, which would forward a unix
        // socket, leaves it alone.
        auto const environment = environment_with({}, { "DBUS_SESSION_BUS_ADDRESS=disabled:" });
        auto const first = start(environment, { std::string(link) }, "/loaded");
        auto const second = start(environment, { "qdx://open?id=8" }, "/loaded", 2);
        EXPECT_TRUE(wait_for_output(*first, line, page_deadline));
        EXPECT_TRUE(wait_for_output(*second, "Deep link received: [\"qdx://open?id=8\"]\n", page_deadline));
        EXPECT_EQ(first->standard_output(), line);
        EXPECT_TRUE(first->running() && second->running());
        second->stop();
        first->stop();
    }

}
}
