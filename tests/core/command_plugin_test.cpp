// CommandPlugin's command tables: which thread each road runs on, what answers a pool command
// whose arguments fail or whose work throws, and that a row without a handler is no command.
#include "core/command_plugin.hpp"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace corvane {
namespace {

    // Where the last call's handler and work ran.
    struct Seen {
        std::thread::id handler;
        std::thread::id work;
    };
    // Global so that the free handler functions and the work they queue can record threads. Each
    // test resets it before a call it inspects.
    Seen seen;

    // A plain command answers through the resolver on the calling thread, so the answer is ready
    // when handle_command returns.
    void plain_answer(CommandPlugin&, ipc::Invoke& invoke)
    {
        seen.handler = std::this_thread::get_id();
        invoke.resolver.resolve(Json("plain"));
    }

    // Reads the arguments on the calling thread and returns the failure at once if value is
    // missing. Otherwise it returns work built by answer_with, whose Json result becomes the
    // answer.
    Result<PoolWork> pool_answer(CommandPlugin&, ipc::Invoke& invoke)
    {
        seen.handler = std::this_thread::get_id();
        auto const value = arguments(invoke).required<int>("value");
        if (!value)
            return fail(value.error());
        // The value is captured by copy, so the work does not depend on the Result that lives only
        // in this call.
        return answer_with([value = *value]() -> Result<Json> {
            seen.work = std::this_thread::get_id();
            return Json(value);
        });
    }

    // Work that throws instead of returning a Result; the test expects a fixed runtime error as
    // the answer.
    Result<PoolWork> pool_throws(CommandPlugin&, ipc::Invoke&)
    {
        return answer_with([]() -> Result<Json> { throw std::runtime_error("thrown by the work"); });
    }

    // One row of each kind. The unhandled row has a name and a grant but no handler.
    constexpr CommandSpec table[] = {
        plain_command("plain", plain_answer, Grant::Default),
        pool_command("pool", pool_answer, Grant::Default),
        pool_command("throws", pool_throws, Grant::Explicit),
        unhandled_command("named_only", Grant::Default),
    };

    class TableFamily final : public CommandPlugin {
    public:
        TableFamily()
            : CommandPlugin("table", table)
        {
        }
    };

    // One call to the family; the answer arrives on whichever thread gives it.
    struct Call {
        std::promise<ipc::InvokeResponse> promise;
        // Initialised from promise, which must be declared first so it exists before get_future is
        // called.
        std::future<ipc::InvokeResponse> answer = promise.get_future();
        // Whether handle_command claimed the command name.
        bool handled = false;

        // Builds an Invoke with no web view and no ACL whose resolver fulfils the promise. The
        // lambda captures this, so a Call must stay in place until it is answered.
        Call(CommandPlugin& family, std::string command, Json payload)
        {
            ipc::Invoke invoke {
                .message = { .webview = nullptr,
                    .command = command,
                    .payload = ipc::InvokeBody(std::move(payload)),
                    .headers = {},
                    .page = 0 },
                .resolver = ipc::InvokeResolver(
                    [this](ipc::InvokeResponse response) { promise.set_value(std::move(response)); }, command, 1, 2),
                .acl = std::nullopt,
            };
            // Plain commands have answered by the time this returns; pool work may answer later on
            // another thread.
            handled = family.handle_command(invoke);
        }

        // A zero wait only looks at the current state of the future.
        bool answered_at_once() { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

        // The success JSON text, or the failure value as JSON text.
        std::string text()
        {
            // Gives up after ten seconds with a marker text, so a lost answer fails the comparison
            // instead of hanging the test.
            if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
                return "no answer";
            auto const response = answer.get();
            // A success carries JSON text. Otherwise the error value is dumped, so an error string
            // appears with its JSON quotes.
            if (auto const* body = response.body())
                return *body->json_text();
            return response.error()->dump();
        }
    };

    TEST(CommandTable, PlainRunsInlinePoolWorkRunsOnThePool)
    {
        TableFamily family;
        auto const here = std::this_thread::get_id();

        // Reset so a thread id left by an earlier call cannot satisfy the checks.
        seen = {};
        Call plain(family, "plain", Json::object());
        EXPECT_TRUE(plain.handled);
        EXPECT_TRUE(plain.answered_at_once());
        EXPECT_EQ(plain.text(), R"("plain")");
        EXPECT_EQ(seen.handler, here);

        seen = {};
        Call pool(family, "pool", Json { { "value", 7 } });
        EXPECT_TRUE(pool.handled);
        EXPECT_EQ(pool.text(), "7");
        // The arguments are read where the call arrives; only the work moves.
        EXPECT_EQ(seen.handler, here);
        EXPECT_NE(seen.work, here);
        // A default thread id would mean the work never ran.
        EXPECT_NE(seen.work, std::thread::id());
    }

    TEST(CommandTable, PoolCommandAnswersArgumentErrorsAndThrowsItself)
    {
        TableFamily family;

        seen = {};
        Call missing(family, "pool", Json::object());
        // An argument failure is answered during handle_command itself.
        EXPECT_TRUE(missing.answered_at_once());
        EXPECT_EQ(
            missing.text(), R"("invalid args `value` for command `pool`: command pool missing required key value")");
        // The work thread stays unset, so no work was queued for the failed call.
        EXPECT_EQ(seen.work, std::thread::id());

        Call throws(family, "throws", Json::object());
        // The thrown message is not passed on; the answer is a fixed runtime error text.
        EXPECT_EQ(throws.text(), R"("runtime error: the command failed unexpectedly")");
    }

    TEST(CommandTable, RowsWithoutHandlerAndUnknownNamesAreNotHandled)
    {
        TableFamily family;
        // Neither a handler-less row nor an absent name is claimed, and neither gets any answer.
        for (auto const* name : { "named_only", "absent" }) {
            Call call(family, name, Json::object());
            EXPECT_FALSE(call.handled) << name;
            EXPECT_FALSE(call.answered_at_once()) << name;
        }
    }

}
}
