// The ipc transport: what a scheme request and a posted message must look like, in which order
// their faults are reported, and the exact forms of the answers on both roads.
#include "core/app_manager.hpp"
#include "core/protocol.hpp"
#include "tests/harness/headless_app.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace corvane::ipc {
namespace {

    using runtime::HeaderList;
    using runtime::SchemeRequest;

    // A POST as the page's transport script sends it.
    SchemeRequest page_request()
    {
        // A request that parse_scheme_request accepts; each test changes one thing from this
        // baseline.
        SchemeRequest request;
        request.method = "POST";
        // The command is percent-encoded in the path: %3A and %7C decode to ':' and '|', giving
        // "plugin:window|inner_size".
        request.uri = "ipc://localhost/plugin%3Awindow%7Cinner_size";
        // The callback 11 and error 12 ids here are the ones ReadsTheCallFromThePageRequest checks
        // after parsing.
        request.headers = {
            { "Content-Type", "application/json" },
            { "Corvane-Callback", "11" },
            { "Corvane-Error", "12" },
            { "Corvane-Invoke-Key", "key" },
            { "Origin", "https://gateway.qadrix.org" },
        };
        std::string const body = R"({"a":1})";
        request.body = support::Bytes(body.begin(), body.end());
        return request;
    }

    // Replaces the value of the first header whose name matches exactly (case-sensitive) and
    // returns; appends a new header only when none matches.
    void set_header(SchemeRequest& request, std::string_view name, std::string value)
    {
        for (auto& [key, old] : request.headers) {
            if (key == name) {
                old = std::move(value);
                return;
            }
        }
        request.headers.emplace_back(std::string(name), std::move(value));
    }

    // Removes every header with exactly this name, duplicates included; a header spelled in
    // another case stays.
    void remove_header(SchemeRequest& request, std::string_view name)
    {
        std::erase_if(request.headers, [&](auto const& entry) { return entry.first == name; });
    }

    std::string text_of(const support::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

    TEST(SchemeRequest, FaultsAreReportedInOrderWithTheirTexts)
    {
        struct Case {
            std::string_view name;
            std::function<void(SchemeRequest&)> change;
            std::string_view text;
        };
        // Builds a change that removes several headers. The vector is captured by value, so the
        // change still holds the names after this call returns.
        auto const without = [](std::vector<std::string_view> names) {
            return [names](SchemeRequest& request) {
                for (auto const name : names)
                    remove_header(request, name);
            };
        };
        // Builds a change that sets one header to a bad value, leaving the rest of the baseline
        // request intact.
        auto const with = [](std::string_view name, std::string value) {
            return [name, value](SchemeRequest& request) { set_header(request, name, value); };
        };
        // Each case breaks one header while every header checked earlier stays valid, so the
        // expected text reveals the checking order. For example, "origin missing, callbacks
        // missing" removes three headers yet reports Origin, so Origin is checked before the
        // callback headers.
        const Case cases[] = {
            // The content type is read before any other header.
            { "unparsable content type before everything",
                [](SchemeRequest& r) {
                    // Only this header is left, yet the content type error wins over the missing
                    // invoke key, showing that the content type is parsed first.
                    r.headers = { { "Content-Type", "no slash" } };
                },
                "unknown content type" },
            { "nothing but the body",
                without({ "Content-Type", "Corvane-Callback", "Corvane-Error", "Corvane-Invoke-Key", "Origin" }),
                "missing Corvane-Invoke-Key header" },
            { "key not text", with("Corvane-Invoke-Key", "k\x01y"),
                "Corvane invoke key header value must be a string" },
            { "origin missing, callbacks missing", without({ "Origin", "Corvane-Callback", "Corvane-Error" }),
                "missing Origin header" },
            { "origin not text", with("Origin", "https://g\xC3\xA4.example"), "Origin header value must be a string" },
            { "origin null", with("Origin", "null"), "Origin header is not a valid URL" },
            { "origin relative", with("Origin", "/login"), "Origin header is not a valid URL" },
            { "callbacks missing", without({ "Corvane-Callback", "Corvane-Error" }),
                "missing Corvane-Callback header" },
            { "callback not text", with("Corvane-Callback", "1\x7F"),
                "Corvane callback header value must be a string" },
            { "callback above 32 bits", with("Corvane-Callback", "4294967296"),
                "Corvane callback header value must be a numeric string" },
            { "callback negative", with("Corvane-Callback", "-1"),
                "Corvane callback header value must be a numeric string" },
            { "callback only a sign", with("Corvane-Callback", "+"),
                "Corvane callback header value must be a numeric string" },
            { "callback empty", with("Corvane-Callback", ""),
                "Corvane callback header value must be a numeric string" },
            { "callback padded", with("Corvane-Callback", " 1"),
                "Corvane callback header value must be a numeric string" },
            { "error missing", without({ "Corvane-Error" }), "missing Corvane-Error header" },
            { "error not text", with("Corvane-Error", "\xFF"), "Corvane error header value must be a string" },
            { "error decimal point", with("Corvane-Error", "1.0"),
                "Corvane error header value must be a numeric string" },
            // Parameters count: a JSON type with a charset is not the JSON type.
            { "json with charset", with("Content-Type", "application/json; charset=utf-8"),
                "content type application/json;charset=utf-8 is not implemented" },
            { "text", with("Content-Type", "text/plain"), "content type text/plain is not implemented" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            // A fresh request per case keeps one case's change from leaking into the next.
            auto request = page_request();
            c.change(request);
            auto parsed = parse_scheme_request(request);
            ASSERT_FALSE(parsed);
            // Every header fault is a 500 with an exact text; only the text differs between cases.
            EXPECT_EQ(parsed.error(), (TransportFailure { 500, std::string(c.text) }));
        }
    }

    TEST(SchemeRequest, BadJsonBodyFailsWithTheReaderMessage)
    {
        auto request = page_request();
        // Truncated JSON under a JSON content type.
        std::string const body = R"({"a":)";
        request.body = support::Bytes(body.begin(), body.end());
        auto parsed = parse_scheme_request(request);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().status, 500);
        // Only "parse error" is required in the text, because the rest of the message comes from
        // the JSON parser.
        EXPECT_NE(parsed.error().text.find("parse error"), std::string::npos) << parsed.error().text;
    }

    TEST(SchemeRequest, ReadsTheCallFromThePageRequest)
    {
        auto request = page_request();
        // An extra header the transport does not use, to show it is passed on untouched.
        request.headers.emplace_back("X-Channel-Id", "5");
        auto parsed = parse_scheme_request(request);
        ASSERT_TRUE(parsed) << parsed.error().text;
        EXPECT_EQ(parsed->cmd, "plugin:window|inner_size");
        EXPECT_EQ(parsed->callback, 11u);
        EXPECT_EQ(parsed->error, 12u);
        EXPECT_EQ(parsed->invoke_key, "key");
        // The origin had no path; href renders it with a trailing "/".
        EXPECT_EQ(parsed->url.href(), "https://gateway.qadrix.org/");
        EXPECT_EQ(parsed->body, InvokeBody(Json { { "a", 1 } }));
        // Every header goes along, for commands that read their own.
        EXPECT_EQ(parsed->headers.get("x-channel-id"), "5");
        // Equal counts show that no header was dropped or merged while parsing.
        EXPECT_EQ(parsed->headers.size(), request.headers.size());
    }

    TEST(SchemeRequest, BodyFollowsTheContentType)
    {
        // Not valid JSON and holding 0x00 and 0xFF bytes, so a raw body is visibly passed through
        // byte for byte.
        support::Bytes const bytes { '[', 0x00, 0xFF, ']' };
        struct Case {
            std::string_view name;
            std::optional<std::string> content_type;
            support::Bytes body;
            InvokeBody expected;
        };
        // A content type that is not text counts as absent and gives a raw body. Compare "no
        // slash" above, which is text but unparsable and fails. An empty JSON body becomes {}
        // rather than a parse error.
        const Case cases[] = {
            { "no content type is raw", std::nullopt, bytes, InvokeBody(bytes) },
            { "a content type that is not text is raw", std::string("application/json\xC3\xA9"), bytes,
                InvokeBody(bytes) },
            { "octet stream", std::string("application/octet-stream"), bytes, InvokeBody(bytes) },
            { "empty JSON body is an empty object", std::string("application/json"), {}, InvokeBody(Json::object()) },
            { "case does not matter", std::string("Application/JSON"), { '[', '1', ']' },
                InvokeBody(Json::array({ 1 })) },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            auto request = page_request();
            // The baseline's Content-Type is removed first, so the nullopt case really has none.
            remove_header(request, "Content-Type");
            if (c.content_type)
                request.headers.emplace_back("Content-Type", *c.content_type);
            request.body = c.body;
            auto parsed = parse_scheme_request(request);
            ASSERT_TRUE(parsed) << parsed.error().text;
            EXPECT_EQ(parsed->body, c.expected);
        }
    }

    TEST(SchemeRequest, CommandNameAndCallbackIds)
    {
        struct NameCase {
            std::string_view uri;
            std::string_view cmd;
        };
        // The path is percent-decoded; the query and fragment are dropped, so the %7C after '?'
        // never reaches the name. An incomplete escape like "%3" is kept literally. A decoded byte
        // that is not valid UTF-8 is replaced rather than rejected. An empty path gives an empty
        // command.
        const NameCase names[] = {
            { "ipc://localhost/plugin%3Awindow%7Cinner_size", "plugin:window|inner_size" },
            { "ipc://localhost/plugin:window|title?x=%7C#frag", "plugin:window|title" },
            { "ipc://localhost/caf%C3%A9%FF", "caf\xC3\xA9\xEF\xBF\xBD" },
            { "ipc://localhost/a%2Fb%3", "a/b%3" },
            { "ipc://localhost", "" },
            { "ipc://localhost?q", "" },
        };
        for (auto const& c : names) {
            SCOPED_TRACE(c.uri);
            EXPECT_EQ(command_from_uri(c.uri), c.cmd);
        }

        struct IdCase {
            std::string_view text;
            std::optional<CallbackId> id;
        };
        // Ids are unsigned 32-bit. One leading '+' and leading zeros are accepted, so
        // "0004294967295" is 2^32-1. 4294967296 is one past the maximum and is rejected rather
        // than wrapped to 0. "-0" is refused even though its value is zero, and exponents and
        // doubled signs are refused too.
        const IdCase ids[] = {
            { "0", 0u },
            { "+7", 7u },
            { "0004294967295", 4294967295u },
            { "4294967296", std::nullopt },
            { "99999999999999999999999", std::nullopt },
            { "++1", std::nullopt },
            { "-0", std::nullopt },
            { "1e3", std::nullopt },
        };
        for (auto const& c : ids) {
            SCOPED_TRACE(c.text);
            EXPECT_EQ(parse_callback_id(c.text), c.id);
        }
    }

    // Both success and error answers use HTTP 200; the Corvane-Response header, "ok" or "error",
    // tells the page which it is.
    TEST(SchemeAnswer, EachFormHasItsHeadersWithCorsLast)
    {
        struct Case {
            std::string_view name;
            InvokeResponse response;
            std::string_view content_type;
            std::string_view corvane_response;
            std::string body;
        };
        const Case cases[] = {
            { "json", InvokeResponse::ok(InvokeResponseBody::json(R"({"b":[1]})")), "application/json", "ok",
                R"({"b":[1]})" },
            { "raw", InvokeResponse::ok(InvokeResponseBody::raw({ 0, 1, 0xFF })), "application/octet-stream", "ok",
                std::string("\x00\x01\xFF", 3) },
            { "text error", InvokeResponse::err(Json("window not found")), "application/json", "error",
                R"("window not found")" },
            { "object error", InvokeResponse::err(Json { { "code", 3 } }), "application/json", "error",
                R"({"code":3})" },
            // Error values may carry text from anywhere; writing them must not fail.
            { "error not UTF-8", InvokeResponse::err(Json(std::string("bad \xFF"))), "application/json", "error",
                "\"bad \xEF\xBF\xBD\"" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            // An error response is still status 200, unlike the 500 of transport failures.
            auto const http = scheme_answer(c.response);
            EXPECT_EQ(http.status, 200);
            // HeaderList compares as a sequence, so this order is required: the content type, then
            // Corvane-Response, then the two CORS headers last.
            HeaderList const expected {
                { "Content-Type", std::string(c.content_type) },
                { "Corvane-Response", std::string(c.corvane_response) },
                { "access-control-allow-origin", "*" },
                { "access-control-expose-headers", "Corvane-Response" },
            };
            EXPECT_EQ(http.headers, expected);
            // The body is compared byte for byte. For the non-UTF-8 error, the bad byte comes out
            // replaced inside the JSON string.
            EXPECT_EQ(text_of(http.body), c.body);
        }
    }

    TEST(PostedMessage, ReadsTheMessageTheTransportScriptPosts)
    {
        // The callback sits at the 32-bit maximum and the error at zero, both boundaries. The
        // unknown "extra" member is accepted and ignored.
        auto message = read_posted_message(
            R"({"cmd":"plugin:app|version","callback":4294967295,"error":0,)"
            R"("payload":[1,"a"],"options":{"headers":{"X-One":"1"},"customProtocolIpcBlocked":true},)"
            R"("__CORVANE_INVOKE_KEY__":"key","extra":null})");
        ASSERT_TRUE(message) << message.error();
        EXPECT_EQ(message->cmd, "plugin:app|version");
        EXPECT_EQ(message->callback, 4294967295u);
        EXPECT_EQ(message->error, 0u);
        EXPECT_EQ(message->payload, Json::parse(R"([1,"a"])"));
        // Header names from options are looked up case-insensitively, as on the scheme road.
        EXPECT_EQ(message->headers.get("x-one"), "1");
        EXPECT_TRUE(message->custom_protocol_ipc_blocked);
        EXPECT_EQ(message->invoke_key, "key");

        // An absent options member, a null one and an empty object all give no headers; a null
        // payload stays null, not an empty object.
        for (auto const* options : { "", R"("options":null,)", R"("options":{},)" }) {
            SCOPED_TRACE(options);
            auto const text = std::string(R"({"cmd":"c","callback":1,"error":2,"payload":null,)") + options
                + R"("__CORVANE_INVOKE_KEY__":"k"})";
            auto plain = read_posted_message(text);
            ASSERT_TRUE(plain) << plain.error();
            EXPECT_TRUE(plain->headers.empty());
            EXPECT_TRUE(plain->payload.is_null());
        }
    }

    TEST(PostedMessage, MalformedMessagesFail)
    {
        // Appends the invoke key as the last member, so each case writes only the members before
        // it, each ending in a comma.
        auto const message = [](std::string_view members) {
            return std::string("{") + std::string(members) + R"("__CORVANE_INVOKE_KEY__":"k"})";
        };
        struct Case {
            std::string name;
            std::string text;
            std::string_view starts_with;
        };
        // Only the leading words are compared, because the rest, such as positions in the text,
        // varies. Header faults quote both the name and the value. The "no key" case is otherwise
        // valid, isolating the key as the fault.
        const Case cases[] = {
            { "not JSON", "hello", "[json.exception.parse_error" },
            { "not an object", "[1]", "invalid type" },
            { "no cmd", message(R"("callback":1,"error":2,"payload":{},)"), "missing field `cmd`" },
            { "cmd not text", message(R"("cmd":1,"callback":1,"error":2,"payload":{},)"), "invalid type" },
            { "negative callback", message(R"("cmd":"c","callback":-1,"error":2,"payload":{},)"), "invalid value" },
            { "callback above 32 bits", message(R"("cmd":"c","callback":4294967296,"error":2,"payload":{},)"),
                "invalid value" },
            { "fractional error", message(R"("cmd":"c","callback":1,"error":2.5,"payload":{},)"), "invalid value" },
            { "callback as text", message(R"("cmd":"c","callback":"1","error":2,"payload":{},)"), "invalid type" },
            { "no payload", message(R"("cmd":"c","callback":1,"error":2,)"), "missing field `payload`" },
            { "bad header name",
                message(R"("cmd":"c","callback":1,"error":2,"payload":{},"options":{"headers":{"a b":"v"}},)"),
                "invalid header `a b` `v`" },
            { "bad header value",
                message(R"("cmd":"c","callback":1,"error":2,"payload":{},"options":{"headers":{"X":"a\nb"}},)"),
                "invalid header `X` `a\nb`" },
            { "header value not text",
                message(R"("cmd":"c","callback":1,"error":2,"payload":{},"options":{"headers":{"X":1}},)"),
                "invalid type: number for header `X`" },
            { "options not an object", message(R"("cmd":"c","callback":1,"error":2,"payload":{},"options":3,)"),
                "invalid type" },
            { "no key", R"({"cmd":"c","callback":1,"error":2,"payload":{}})",
                "missing field `__CORVANE_INVOKE_KEY__`" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            auto read = read_posted_message(c.text);
            ASSERT_FALSE(read);
            // The full error is streamed on failure so a wrong prefix shows the whole text.
            EXPECT_TRUE(read.error().starts_with(c.starts_with)) << read.error();
        }
    }

    TEST(Transport, DeeplyNestedInputIsRefusedWithoutRecursion)
    {
        // Pages are not trusted to keep their arguments shallow; refusing them must not run out
        // of stack either.
        std::string const depth = std::string(200000, '[') + std::string(200000, ']');

        // The scheme road: 200000 nested arrays as a JSON body.
        auto request = page_request();
        request.body = support::Bytes(depth.begin(), depth.end());
        auto const parsed = parse_scheme_request(request);
        ASSERT_FALSE(parsed);
        // Refused with the fixed depth text, not the parser's generic message.
        EXPECT_EQ(parsed.error(), (TransportFailure { 500, std::string(json_nested_too_deep) }));

        // On the posted road, the nesting sits in both the payload and a header value. A header
        // value that is an array would otherwise give "invalid type" for the header, so getting
        // the depth error shows depth is checked before headers are validated.
        auto const message = R"({"cmd":"c","callback":1,"error":2,"payload":)" + depth
            + R"(,"options":{"headers":{"X":)" + depth + R"(}},"__CORVANE_INVOKE_KEY__":"k"})";
        auto read = read_posted_message(message);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), json_nested_too_deep);
    }

    TEST(Transport, ArgumentsNestedTooDeeplyAreRefusedBeforeAnyCommandWalksThem)
    {
        // Commands copy their arguments and write them out level by level, recursively; on
        // either road, nesting past the limit must end as a transport failure, not as a main
        // thread out of stack. Up to the limit, the call goes through.
        auto app = test::HeadlessApp::with_compiled_in_context();
        // nested(d) is exactly d levels of arrays, e.g. nested(2) is "[[]]".
        auto const nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
        // The arguments object is one level, so the value inside may take the rest.
        auto const args_at = [&](std::size_t depth) { return R"({"value":)" + nested(depth - 1) + "}"; };
        // The posted message counts its own object and payload object, so posted(d) holds d levels
        // in total. For example, posted(4) has the message, the payload and two arrays.
        auto const posted = [&](std::size_t depth) {
            // The message object and "payload" take the first two levels.
            return R"({"cmd":"plugin:harness|echo","callback":1,"error":2,"payload":{"value":)" + nested(depth - 2)
                + R"(},"__CORVANE_INVOKE_KEY__":")" + app.invoke_key() + R"("})";
        };

        // The harness builds a valid request for the echo command; only its body is replaced.
        auto too_deep = app.scheme_request("plugin:harness|echo", Json::object());
        // args_at(d) is also d levels in total: args_at(3) is {"value":[[]]}, an object plus two
        // arrays. So this is one level past the limit.
        auto const too_deep_body = args_at(max_json_depth + 1);
        too_deep.body = support::Bytes(too_deep_body.begin(), too_deep_body.end());
        auto const refused = app.send(std::move(too_deep));
        EXPECT_EQ(refused.http_status, 500);
        EXPECT_EQ(refused.body, json_nested_too_deep);
        // A refused posted message gives exactly one script, the console error carrying the depth
        // text.
        auto const refused_post = app.post(posted(max_json_depth + 1));
        ASSERT_EQ(refused_post.size(), 1u);
        EXPECT_EQ(refused_post[0], posted_message_error_script(json_nested_too_deep));

        auto request = app.scheme_request("plugin:harness|echo", Json::object());
        auto const body = args_at(max_json_depth);
        request.body = support::Bytes(body.begin(), body.end());
        auto const answer = app.send(std::move(request));
        EXPECT_EQ(answer.status, test::Answer::Success);
        // Echo returns its arguments unchanged, so a body exactly at the limit goes through and
        // comes back byte for byte.
        EXPECT_EQ(answer.body, body);

        auto const scripts = app.post(posted(max_json_depth));
        ASSERT_EQ(scripts.size(), 1u);
        // At the limit, the posted road answers through callback id 1, the success callback given
        // in the message.
        EXPECT_TRUE(scripts[0].starts_with("window.__CORVANE_INTERNALS__.runCallback(1, ")) << scripts[0].substr(0, 80);

        // Brackets inside strings are text, not nesting.
        auto const in_text = R"({"value":")" + std::string(100000, '[') + R"(\"["})";
        // 100000 '[' characters inside a string plus an escaped quote; they are not counted as
        // nesting, so the call succeeds.
        auto const text_answer = app.invoke("plugin:harness|echo", Json::parse(in_text));
        EXPECT_EQ(text_answer.status, test::Answer::Success);
    }

    TEST(Transport, InputOverTheLimitIsRefusedUnparsedAndTheKeyComesBeforeTheBody)
    {
        auto app = test::HeadlessApp::with_compiled_in_context();
        // A body the engine holds: the reader records what it was asked for.
        struct Read {
            int calls { 0 };
            std::size_t limit { 0 };
        };
        // Simulates a body held by the engine. The reader receives a limit and returns at most
        // limit + 1 bytes, so one byte past the limit is enough to tell that the body is over.
        auto const held_body = [](Read& read, std::size_t size) {
            return runtime::SchemeBody::from_reader([&read, size](std::size_t limit) {
                ++read.calls;
                read.limit = limit;
                // A JSON string of `size` bytes, cut where a reader stops.
                support::Bytes bytes(std::min(size, limit + 1), 'x');
                bytes.front() = '"';
                // The closing quote is set only when the whole string fits, making the body a
                // valid JSON string.
                if (bytes.size() == size)
                    bytes.back() = '"';
                return bytes;
            });
        };

        // With the key: read no further than the limit, and refused with 413.
        Read over;
        auto request = app.scheme_request("plugin:harness|echo", Json::object());
        request.body = held_body(over, max_page_input * 4);
        auto const refused = app.send(std::move(request));
        EXPECT_EQ(refused.http_status, 413);
        EXPECT_EQ(refused.body, body_too_large);
        EXPECT_EQ(over.calls, 1);
        // Exactly one read, asking for max_page_input bytes, not for the whole body.
        EXPECT_EQ(over.limit, max_page_input);

        // Without the key the body is never read, whatever its size.
        Read unread;
        // With a wrong invoke key, the request is not answered at all within the 200 ms wait.
        // Stderr is captured and discarded around the send, so its output stays out of the test
        // log.
        request = app.scheme_request("plugin:harness|echo", Json::object(), { .invoke_key = "wrong" });
        request.body = held_body(unread, max_page_input * 4);
        testing::internal::CaptureStderr();
        auto const dropped = app.send(std::move(request), std::chrono::milliseconds(200));
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(dropped.status, test::Answer::None);
        // Zero reads show the key is checked before any of the body is pulled.
        EXPECT_EQ(unread.calls, 0);

        // At the limit the body is served.
        Read at;
        request = app.scheme_request("plugin:harness|echo", Json::object());
        // size equals the limit, so the reader returns min(limit, limit + 1) = limit bytes with
        // both quotes: a valid string, answered with 200.
        request.body = held_body(at, max_page_input);
        EXPECT_EQ(app.send(std::move(request)).http_status, 200);

        // A posted message over the limit is refused before it is read.
        auto const text = R"({"cmd":"plugin:harness|echo","callback":1,"error":2,"payload":")"
            + std::string(max_page_input, 'x') + R"(","__CORVANE_INVOKE_KEY__":")" + app.invoke_key() + R"("})";
        auto const scripts = app.post(text);
        ASSERT_EQ(scripts.size(), 1u);
        EXPECT_EQ(scripts[0], posted_message_refused_script());
        // The refusal script is pinned to its literal text, including the stated size.
        EXPECT_EQ(scripts[0], R"(console.error("posted message refused: it must be a text of at most 16 MiB"))");
    }

    TEST(MessageAnswer, CallbackScriptPerAnswerForm)
    {
        struct Case {
            std::string_view name;
            InvokeResponse response;
            std::string_view script;
        };
        const Case cases[] = {
            { "json to the callback", InvokeResponse::ok(InvokeResponseBody::json(R"({"a":"'"})")),
                R"(window.__CORVANE_INTERNALS__.runCallback(7, {"a":"'"}))" },
            { "raw as byte values", InvokeResponse::ok(InvokeResponseBody::raw({ 0, 1, 255 })),
                "window.__CORVANE_INTERNALS__.runCallback(7, [0,1,255])" },
            { "failure to the error id", InvokeResponse::err(Json("boom")),
                R"(window.__CORVANE_INTERNALS__.runCallback(8, "boom"))" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            // 7 is the success callback id and 8 the error id; the failure case goes to 8.
            EXPECT_EQ(message_answer_script(c.response, 7, 8), c.script);
        }

        // A success text that is not JSON reaches the error callback as the JSON error's text.
        auto const script = message_answer_script(InvokeResponse::ok(InvokeResponseBody::json("{x")), 7, 8);
        EXPECT_TRUE(script.starts_with(R"(window.__CORVANE_INTERNALS__.runCallback(8, "JSON error: )")) << script;
    }

    TEST(PostedMessage, ErrorScriptQuotesTheMessage)
    {
        // The message is prefixed "JSON error: " and written as a JSON string literal, so the
        // quotes and the newline are escaped.
        EXPECT_EQ(posted_message_error_script("bad \"x\"\n"), R"(console.error("JSON error: bad \"x\"\n"))");
    }

    // The handlers as the web view calls them.

    TEST(Transport, MethodsOtherThanPostAreAnsweredAtOnce)
    {
        auto app = test::HeadlessApp::with_compiled_in_context();
        // The two CORS headers expected after each answer's own headers.
        HeaderList const cors { { "access-control-allow-origin", "*" },
            { "access-control-expose-headers", "Corvane-Response" } };

        auto request = app.scheme_request("plugin:app|version", Json::object());
        request.method = "GET";
        // A GET is answered 405 as plain text with the CORS headers, and the harness classes it as
        // a failure.
        auto get = app.send(request);
        EXPECT_EQ(get.http_status, 405);
        EXPECT_EQ(get.body, "only POST and OPTIONS are allowed");
        EXPECT_EQ(get.headers, (HeaderList { { "Content-Type", "text/plain" }, cors[0], cors[1] }));
        EXPECT_EQ(get.status, test::Answer::Failure);

        request.method = "OPTIONS";
        // OPTIONS gets an empty 200 that allows any request header.
        auto options = app.send(request);
        EXPECT_EQ(options.http_status, 200);
        EXPECT_EQ(options.body, "");
        EXPECT_EQ(options.headers, (HeaderList { { "access-control-allow-headers", "*" }, cors[0], cors[1] }));
    }

    TEST(Transport, TransportFailuresAreTextWithoutCorvaneResponse)
    {
        auto app = test::HeadlessApp::with_compiled_in_context();
        auto request = app.scheme_request("plugin:app|version", Json::object());
        // A header fault through the full handler, not just the parser.
        set_header(request, "Origin", "null");
        auto answer = app.send(request);
        EXPECT_EQ(answer.http_status, 500);
        EXPECT_EQ(answer.body, "Origin header is not a valid URL");
        EXPECT_EQ(answer.content_type, "text/plain");
        // Without Corvane-Response, the page cannot take a transport failure for a command's error
        // answer. The expose header is still sent.
        EXPECT_FALSE(answer.header("Corvane-Response"));
        EXPECT_EQ(answer.header("access-control-expose-headers"), "Corvane-Response");
    }

    TEST(Transport, WebviewThatIsGone)
    {
        auto app = test::HeadlessApp::with_compiled_in_context();
        auto const before = app.evaluated_scripts().size();

        std::optional<runtime::SchemeResponse> answer;
        bool finished = false;
        // The "gone" label names a web view the app does not have. The responder has run by the
        // time the handler returns, since finished is checked right after the call.
        ipc_scheme_handler(app.handle(), "gone")(app.scheme_request("plugin:app|version", Json::object()),
            runtime::SchemeResponder([&](std::optional<runtime::SchemeResponse> response) {
                finished = true;
                answer = std::move(response);
            }));
        ASSERT_TRUE(finished);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 500);
        EXPECT_EQ(text_of(answer->body), "failed to acquire webview reference");

        // A posted message for a web view that is gone is dropped, not reported to any page.
        ipc_message_handler(app.handle(), "gone")("not json", app.page_url());
        // Runs the queued work, so any script the handler had scheduled would already have been
        // evaluated and counted.
        app.pump();
        EXPECT_EQ(app.evaluated_scripts().size(), before);
    }

    TEST(Transport, PostedTextThatIsNotJsonOnlyReachesTheConsole)
    {
        auto app = test::HeadlessApp::with_compiled_in_context();
        // Text that is not JSON gets one console error carrying the parser's message; no callback
        // runs, since no ids could be read.
        auto const scripts = app.post("not json");
        ASSERT_EQ(scripts.size(), 1u);
        EXPECT_TRUE(scripts[0].starts_with(R"(console.error("JSON error: [json.exception.parse_error)")) << scripts[0];

        // A valid key with a bad header name still ends only in the console, not in the message's
        // error callback 2.
        auto const bad_header = app.post(
            R"({"cmd":"plugin:harness|echo","callback":1,"error":2,"payload":{},"options":{"headers":{"a b":"v"}},"__CORVANE_INVOKE_KEY__":")"
            + app.invoke_key() + R"("})");
        ASSERT_EQ(bad_header.size(), 1u);
        EXPECT_TRUE(bad_header[0].starts_with(R"(console.error("JSON error: invalid header `a b` `v`)"))
            << bad_header[0];
    }

}
}
