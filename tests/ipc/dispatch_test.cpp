// Dispatch of page calls through the compiled-in grants, on both roads: refusals, routing, the
// invoke key, and the answer forms as the page receives them.
#include "tests/harness/headless_app.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace corvane::ipc {
namespace {

    using test::Answer;
    using test::CallOptions;
    using test::HeadlessApp;
    using test::Road;

    // Each table-driven test here runs every case once on each road.
    constexpr Road roads[] = { Road::Scheme, Road::Message };

    std::string road_name(Road road) { return road == Road::Scheme ? "scheme road" : "message road"; }

    // Options for one road and one origin, with the invoke key, headers and deadline left at their
    // defaults.
    CallOptions on(Road road, std::string from = {})
    {
        CallOptions options;
        options.road = road;
        options.from = std::move(from);
        return options;
    }

    TEST(Dispatch, RefusalsAndRoutingWithTheCompiledInGrants)
    {
        auto app = HeadlessApp::with_compiled_in_context();
        struct Case {
            std::string_view name;
            std::string_view from; // empty: the gateway's own page, a local call
            std::string_view cmd;
            std::string_view error;
        };
        // The cases show the access check runs first. A remote page is refused even a command the
        // local page can reach, while an ungranted plugin command is refused before routing. A
        // granted command of an unregistered plugin, or an app command from the local page, passes
        // the check and fails only at routing.
        const Case cases[] = {
            { "remote page, granted only to the gateway", "https://elsewhere.example", "plugin:window|inner_size",
                R"("Command plugin:window|inner_size not allowed by ACL")" },
            { "granted command of a plugin that is not registered", "", "plugin:tray|new",
                R"("plugin tray not found")" },
            { "app command from the local page", "", "foo", R"("Command foo not found")" },
            { "app command from a remote page", "https://elsewhere.example", "foo",
                R"("Command foo not allowed by ACL")" },
            // No grant has an empty command name, so the access check refuses it before routing.
            { "plugin command without a bar", "", "plugin:window", R"("Command plugin:window not allowed by ACL")" },
            { "command names are compared byte for byte", "", "plugin:window|Inner_size",
                R"("Command plugin:window|Inner_size not allowed by ACL")" },
        };
        for (auto const road : roads) {
            for (auto const& c : cases) {
                SCOPED_TRACE(road_name(road) + ": " + std::string(c.name));
                // Every call carries an empty object as arguments, so each failure comes from the
                // access check or from routing.
                auto const answer = app.invoke(c.cmd, Json::object(), on(road, std::string(c.from)));
                EXPECT_EQ(answer.status, Answer::Failure);
                EXPECT_EQ(answer.body, c.error);
            }
        }
    }

    TEST(Dispatch, TheChannelFetchIsNeverRefusedByTheAccessCheck)
    {
        auto app = HeadlessApp::with_compiled_in_context();
        // The fetch fails here, having no data id header, but its error is never the access-check
        // refusal.
        auto const answer = app.invoke_from("https://elsewhere.example", "plugin:__CORVANE_CHANNEL__|fetch");
        EXPECT_EQ(answer.status, Answer::Failure);
        EXPECT_EQ(answer.body.find("not allowed by ACL"), std::string::npos) << answer.body;
    }

    TEST(Dispatch, WrongInvokeKeyIsNeverAnswered)
    {
        auto app = HeadlessApp::with_compiled_in_context();
        auto options = on(Road::Scheme);
        // Built from the real key, but it differs from it, so only the key comparison can reject
        // the call.
        options.invoke_key = app.invoke_key().substr(1) + "!";

        testing::internal::CaptureStderr();
        auto const scheme = app.invoke("plugin:harness|echo", Json::object(), options);
        auto const stderr_text = testing::internal::GetCapturedStderr();
        // The responder is dropped unanswered: the request ends with no response at all.
        EXPECT_EQ(scheme.status, Answer::None);
        EXPECT_FALSE(scheme.http_status);
        // Exactly one line reaches stderr for the rejected call.
        EXPECT_EQ(std::count(stderr_text.begin(), stderr_text.end(), '\n'), 1) << stderr_text;
        EXPECT_EQ(stderr_text.find(app.invoke_key()), std::string::npos) << "the expected key must never be written";

        options.road = Road::Message;
        // The deadline bounds the wait, because no answer ever comes on the message road either.
        options.deadline = std::chrono::milliseconds(300);
        auto const before = app.evaluated_scripts().size();
        testing::internal::CaptureStderr();
        auto const message = app.invoke("plugin:harness|echo", Json::object(), options);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(message.status, Answer::None);
        // No script reached the page, so no callback runs there.
        EXPECT_EQ(app.evaluated_scripts().size(), before);
    }

    TEST(Dispatch, AnswerFormsOnTheSchemeRoad)
    {
        auto app = HeadlessApp::with_compiled_in_context();
        // Non-ASCII text, quotes and a backslash check that the arguments come back byte for byte.
        Json const args = { { "text", "caf\xC3\xA9 'quoted' \\" }, { "n", 1 } };

        // The sync and async forms of echo must answer the same way.
        for (auto const* cmd : { "plugin:harness|echo", "plugin:harness|echo_async" }) {
            SCOPED_TRACE(cmd);
            auto const echo = app.invoke(cmd, args);
            EXPECT_EQ(echo.status, Answer::Success);
            EXPECT_EQ(echo.content_type, "application/json");
            EXPECT_EQ(echo.body, args.dump());
        }

        // An error answer is marked by the Corvane-Response header set to error, and its body is
        // the command's JSON value.
        auto const fail = app.invoke("plugin:harness|fail", Json { { "code", 7 } });
        EXPECT_EQ(fail.status, Answer::Failure);
        EXPECT_EQ(fail.header("Corvane-Response"), "error");
        EXPECT_EQ(fail.content_type, "application/json");
        EXPECT_EQ(fail.body, R"({"code":7})");

        // A raw body goes in unchanged and comes back as raw bytes.
        support::Bytes const bytes { 0, 'a', 0x80, 0xFF };
        auto const raw = app.invoke_raw("plugin:harness|bytes", bytes);
        EXPECT_EQ(raw.status, Answer::Success);
        EXPECT_EQ(raw.content_type, "application/octet-stream");
        EXPECT_EQ(raw.body, std::string("\0a\x80\xFF", 4));

        // The empty JSON body of a call without arguments reads as an empty object.
        auto request = app.scheme_request("plugin:harness|echo", Json::object());
        request.body = support::Bytes();
        auto const empty = app.send(request);
        EXPECT_EQ(empty.status, Answer::Success);
        EXPECT_EQ(empty.body, "{}");

        // The scheme road hands a command's success text to the page as it is.
        auto const not_json = app.invoke("plugin:harness|not_json");
        EXPECT_EQ(not_json.status, Answer::Success);
        EXPECT_EQ(not_json.body, "{not json");
    }

    TEST(Dispatch, AnswerFormsOnTheMessageRoad)
    {
        auto app = HeadlessApp::with_compiled_in_context();
        auto const options = on(Road::Message);
        Json const args = { { "text", "caf\xC3\xA9 'quoted' \\ </script>" }, { "list", { 1, 2 } } };

        for (auto const* cmd : { "plugin:harness|echo", "plugin:harness|echo_async" }) {
            SCOPED_TRACE(cmd);
            auto const echo = app.invoke(cmd, args, options);
            EXPECT_EQ(echo.status, Answer::Success);
            // Success runs callback 1 with the JSON text placed as a literal, so quotes, the
            // backslash and "</script>" must survive inside a script.
            EXPECT_EQ(echo.script, "window.__CORVANE_INTERNALS__.runCallback(1, " + args.dump() + ")");
        }

        auto const fail = app.invoke("plugin:harness|fail", Json("no"), options);
        EXPECT_EQ(fail.status, Answer::Failure);
        // An error runs callback 2, a different id from the success callback.
        EXPECT_EQ(fail.script, R"(window.__CORVANE_INTERNALS__.runCallback(2, "no"))");

        auto const raw = app.invoke("plugin:harness|bytes", Json { 0, 128, 255 }, options);
        EXPECT_EQ(raw.status, Answer::Success);
        // On this road a raw answer reaches the page as a JSON array of byte values.
        EXPECT_EQ(raw.body, "[0,128,255]");

        auto const not_json = app.invoke("plugin:harness|not_json", Json::object(), options);
        EXPECT_EQ(not_json.status, Answer::Failure);
        // On this road the success text must be valid JSON before it can go into a script, so
        // invalid text becomes a failure whose body is a JSON string starting with "JSON error: ".
        EXPECT_TRUE(not_json.body.starts_with(R"("JSON error: )")) << not_json.body;
        EXPECT_TRUE(not_json.json().is_string());
    }

    TEST(Dispatch, CommandThatThrowsIsAnsweredWithAnError)
    {
        // Left unanswered, the call would fail on the scheme road like a refused road, and the
        // page would send it again by posted message; a plain command's throw would leave the
        // dispatcher on the main thread.
        auto app = HeadlessApp::with_compiled_in_context();
        for (auto const* command : { "plugin:harness|throw_async", "plugin:harness|throw" }) {
            for (auto const road : { Road::Scheme, Road::Message }) {
                SCOPED_TRACE(std::string(command) + (road == Road::Scheme ? " scheme" : " message"));
                auto const answer = app.invoke(command, Json::object(), on(road));
                EXPECT_EQ(answer.status, Answer::Failure);
                // Both throwing commands, on both roads, give the same generic runtime error.
                EXPECT_EQ(answer.json(), Json("runtime error: the command failed unexpectedly"));
            }
        }
        // A later call still succeeds after the throws.
        EXPECT_EQ(app.invoke("plugin:harness|echo", Json { { "after", 1 } }).json(), (Json { { "after", 1 } }));
    }

    TEST(Dispatch, LargeObjectsTakeJsonParseOnTheMessageRoad)
    {
        auto app = HeadlessApp::with_compiled_in_context();
        auto const options = on(Road::Message);
        std::string const filler(10240, 'x');

        Json const object = { { "big", filler }, { "quote", "it's a \\ path" } };
        auto const large = app.invoke("plugin:harness|echo", object, options);
        EXPECT_EQ(large.status, Answer::Success);
        EXPECT_TRUE(large.via_json_parse);
        // The large object travels as a single-quoted string handed to JSON.parse, and the quote
        // and backslash inside it must come back intact.
        EXPECT_TRUE(large.script.starts_with("window.__CORVANE_INTERNALS__.runCallback(1, JSON.parse('"));
        EXPECT_EQ(large.json(), object);

        // A string of the same size stays a literal.
        auto const text = app.invoke("plugin:harness|echo", Json(filler + "yy"), options);
        EXPECT_EQ(text.status, Answer::Success);
        // Size alone does not pick the JSON.parse form: this long string is sent as a plain
        // literal.
        EXPECT_FALSE(text.via_json_parse);
        EXPECT_EQ(text.json(), Json(filler + "yy"));
    }

    TEST(Dispatch, RequestHeadersReachTheCommandOnBothRoads)
    {
        auto app = HeadlessApp::with_compiled_in_context();
        for (auto const road : roads) {
            SCOPED_TRACE(road_name(road));
            auto options = on(road);
            // The command returns the headers it received, so the name and value must arrive
            // unchanged on both roads.
            options.headers = { { "X-Channel-Id", "42" } };
            auto const answer = app.invoke("plugin:harness|headers", Json::object(), options);
            ASSERT_EQ(answer.status, Answer::Success);
            EXPECT_EQ(answer.json().value("X-Channel-Id", ""), "42") << answer.body;
        }
    }

    TEST(Dispatch, LocalGrantsDoNotReachRemotePages)
    {
        // The harness commands are granted to local pages only; the same command from another
        // origin, on either road, is refused before it runs.
        auto app = HeadlessApp::with_compiled_in_context();
        for (auto const road : roads) {
            SCOPED_TRACE(road_name(road));
            // An origin with a path in its URL is refused just the same.
            auto const answer
                = app.invoke("plugin:harness|echo", Json::object(), on(road, "https://elsewhere.example/login"));
            EXPECT_EQ(answer.status, Answer::Failure);
            EXPECT_EQ(answer.body, R"("Command plugin:harness|echo not allowed by ACL")");
        }
    }

}
}
