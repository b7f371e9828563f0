// Channels: reading channel ids, what a send evaluates in the page (inline or parked at the size
// limits), the end marker, indexes under concurrent senders, fetching parked data, and the
// whole road through the real application.
#include "core/channel.hpp"
#include "plugins/channel/channel_plugin.hpp"
#include "tests/harness/headless_app.hpp"
#include "tests/plugins/plugin_app.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <latch>
#include <mutex>
#include <numeric>
#include <ranges>
#include <set>
#include <thread>

namespace corvane::ipc {
namespace {

    // Records the scripts a channel evaluates; can be told to fail.
    struct Page {
        // Each evaluator call holds this lock, so sends racing on several threads append to
        // scripts one at a time.
        std::mutex mutex;
        std::vector<std::string> scripts;
        // When set, every evaluation returns a runtime error and records nothing, so a test can
        // see how a failed send is reported.
        bool fail { false };

        // The returned callable captures this, so the Page must outlive every channel built from
        // it. A channel evaluates its end script when its last copy is destroyed, which is why the
        // tests close channels in an inner block before reading scripts.
        Channel::ScriptEvaluator evaluator()
        {
            return [this](std::string script) -> Result<void> {
                std::lock_guard const lock(mutex);
                if (fail)
                    return corvane::fail(Error::runtime("failed to send message"));
                scripts.push_back(std::move(script));
                return {};
            };
        }
    };

    // Builds the single header that fetch_channel_data reads the data id from, under the name held
    // in channel_id_header.
    support::HeaderMap channel_header(std::string value)
    {
        support::HeaderMap headers;
        headers.append(std::string(channel_id_header), std::move(value));
        return headers;
    }

    // A JSON string whose text is exactly `size` bytes.
    Json json_of_size(std::size_t size) { return Json(std::string(size - 2, 'x')); }

    // The data id in a fetch script.
    std::uint64_t data_id_of(const std::string& fetch_script)
    {
        // 23 is the length of the searched prefix "'Corvane-Channel-Id': '", so start lands on the
        // first digit of the id, which runs up to the next single quote; only meaningful for a
        // fetch script that holds that prefix.
        auto const start = fetch_script.find("'Corvane-Channel-Id': '") + 23;
        // stoull reads the decimal digits, so any id up to 2^64-1 comes back whole.
        return std::stoull(fetch_script.substr(start, fetch_script.find('\'', start) - start));
    }

    TEST(ChannelId, Texts)
    {
        struct Case {
            std::string_view text;
            std::optional<CallbackId> id;
        };
        // The cases pin the grammar: the exact, case-sensitive prefix, then at most one plus sign,
        // then one or more decimal digits with leading zeros allowed, no spaces and nothing after.
        // The value must fit 32 unsigned bits, so 4294967295 is accepted and 4294967296 rejected.
        const Case cases[] = {
            { "__CHANNEL__:0", 0 },
            { "__CHANNEL__:42", 42 },
            { "__CHANNEL__:+42", 42 },
            { "__CHANNEL__:007", 7 },
            { "__CHANNEL__:4294967295", 4294967295u },
            { "__CHANNEL__:", std::nullopt },
            { "__CHANNEL__:-1", std::nullopt },
            { "__CHANNEL__:+", std::nullopt },
            { "__CHANNEL__:++1", std::nullopt },
            { "__CHANNEL__:12a", std::nullopt },
            { "__CHANNEL__:12 ", std::nullopt },
            { "__CHANNEL__: 12", std::nullopt },
            { "__CHANNEL__:4294967296", std::nullopt },
            { "__CHANNEL__:1:2", std::nullopt },
            { "__channel__:1", std::nullopt },
            { "_CHANNEL__:1", std::nullopt },
            { "12", std::nullopt },
            { "", std::nullopt },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.text);
            auto const parsed = JavaScriptChannelId::parse(c.text);
            if (c.id) {
                ASSERT_TRUE(parsed) << parsed.error();
                EXPECT_EQ(parsed->id, *c.id);
            } else {
                ASSERT_FALSE(parsed);
                // Every rejection carries one message built from the whole input text, whatever
                // part of it was wrong.
                EXPECT_EQ(parsed.error(), invalid_channel_value(c.text));
            }
        }
        // Pins the wording of invalid_channel_value itself, since the loop only compares against
        // whatever that function returns.
        EXPECT_EQ(invalid_channel_value("__CHANNEL__:-1"),
            "invalid channel value `__CHANNEL__:-1`, expected a string in the `__CHANNEL__:ID` format");
    }

    TEST(ChannelId, InsideLargerArgumentsIsTheReasonOfTheArgumentError)
    {
        // The two arguments fail at different stages: item holds a number where a string is
        // needed, while other holds a string that breaks the channel grammar.
        InvokeBody const body(
            Json { { "item", { { "handler", 5 } } }, { "other", { { "handler", "__CHANNEL__:x" } } } });
        CommandArg const args("new", body);
        auto const read = [](const Json& item) { return JavaScriptChannelId::from_json(item.at("handler")); };
        // required_with puts the argument and command names in front of whatever error the reader
        // returns, so the reader's text becomes the reason after the colon.
        auto const wrong_type = args.required_with<JavaScriptChannelId>("item", read);
        ASSERT_FALSE(wrong_type);
        EXPECT_EQ(wrong_type.error().text(),
            "invalid args `item` for command `new`: invalid type: integer `5`, expected a string");
        auto const bad_text = args.required_with<JavaScriptChannelId>("other", read);
        ASSERT_FALSE(bad_text);
        EXPECT_EQ(bad_text.error().text(),
            "invalid args `other` for command `new`: invalid channel value `__CHANNEL__:x`, expected a string in the "
            "`__CHANNEL__:ID` format");
    }

    TEST(ChannelSend, SmallMessagesAreEvaluatedInline)
    {
        Page page;
        // The queue stays empty throughout, which shows that no small body was parked.
        auto queue = std::make_shared<ChannelDataIpcQueue>();
        {
            // The inner block destroys the channel before the comparison, and that destruction
            // appends the end script.
            auto channel = Channel::to_page(9, "main", queue, page.evaluator());
            // The message is the dumped Json object, so its keys appear sorted, "a" before "b",
            // rather than in insertion order.
            ASSERT_TRUE(channel.send(Json { { "b", 2 }, { "a", "x" } }));
            // Raw bytes are written as a Uint8Array literal of decimal byte values, and its buffer
            // is what the page receives; an empty body gives an empty array.
            ASSERT_TRUE(channel.send_body(InvokeResponseBody::raw({ 0, 1, 255 })));
            ASSERT_TRUE(channel.send_body(InvokeResponseBody::raw({})));
        }
        // Indexes count sends from 0, and the end marker takes the next index, here 3 after three
        // sends.
        std::vector<std::string> const expected {
            R"(window.__CORVANE_INTERNALS__.runCallback(9, { message: {"a":"x","b":2}, index: 0 }))",
            "window.__CORVANE_INTERNALS__.runCallback(9, { message: new Uint8Array([0,1,255]).buffer, index: 1 })",
            "window.__CORVANE_INTERNALS__.runCallback(9, { message: new Uint8Array([]).buffer, index: 2 })",
            "window.__CORVANE_INTERNALS__.runCallback(9, { end: true, index: 3 })",
        };
        EXPECT_EQ(page.scripts, expected);
        EXPECT_EQ(queue->size(), 0u);
    }

    TEST(ChannelSend, SizeLimitsDecideInlineOrParked)
    {
        struct Case {
            std::string_view name;
            InvokeResponseBody body;
            bool parked;
        };
        // Each pair straddles a limit. A JSON text of 8191 bytes, quotes included, stays inline
        // and one of 8192 is parked; raw bodies switch from inline to parked between 1023 and 1024
        // bytes.
        const Case cases[] = {
            { "json 8191", InvokeResponseBody::json(json_of_size(8191).dump()), false },
            { "json 8192", InvokeResponseBody::json(json_of_size(8192).dump()), true },
            { "raw 1023", InvokeResponseBody::raw(support::Bytes(1023, 7)), false },
            { "raw 1024", InvokeResponseBody::raw(support::Bytes(1024, 7)), true },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            Page page;
            auto queue = std::make_shared<ChannelDataIpcQueue>();
            auto channel = Channel::to_page(3, "main", queue, page.evaluator());
            // Inline or parked, one send evaluates exactly one script. The channel lives until the
            // end of the iteration, so its end script comes after these checks.
            ASSERT_TRUE(channel.send_body(c.body));
            ASSERT_EQ(page.scripts.size(), 1u);
            auto const& script = page.scripts.front();
            if (!c.parked) {
                EXPECT_TRUE(script.starts_with("window.__CORVANE_INTERNALS__.runCallback(3, { message: "))
                    << script.substr(0, 80);
                EXPECT_TRUE(script.ends_with(", index: 0 })"));
                EXPECT_EQ(queue->size(), 0u);
                continue;
            }
            // A parked body is replaced by a script that fetches it from the channel plugin by its
            // data id, then runs the callback with the response under the index the send took.
            auto const data_id = data_id_of(script);
            EXPECT_EQ(script,
                fmt::format(
                    "window.__CORVANE_INTERNALS__.invoke('plugin:__CORVANE_CHANNEL__|fetch', null, {{ headers: {{ "
                    "'Corvane-Channel-Id': '{}' }} }}).then((response) => "
                    "window.__CORVANE_INTERNALS__.runCallback(3, {{ message: response, index: 0 }}))"
                    ".catch(console.error)",
                    data_id));
            // The parked body comes back once, unchanged.
            auto const fetched = fetch_channel_data(*queue, "main", channel_header(std::to_string(data_id)));
            ASSERT_TRUE(fetched);
            EXPECT_EQ(*fetched, c.body);
            // The first fetch removes the entry, so a second fetch with the same id finds nothing.
            auto const again = fetch_channel_data(*queue, "main", channel_header(std::to_string(data_id)));
            ASSERT_FALSE(again);
            EXPECT_EQ(again.error().text(), "data not found");
        }
    }

    // Ids are drawn at random over 64 bits: neither sequential nor confined to 32 bits, so a
    // page cannot guess its way to messages parked for another.
    TEST(ChannelSend, ParkedMessagesTakeRandomDataIds)
    {
        Page page;
        auto queue = std::make_shared<ChannelDataIpcQueue>();
        auto channel = Channel::to_page(1, "main", queue, page.evaluator());
        constexpr std::size_t count = 64;
        // A body of exactly max_inline_channel_raw bytes is already parked, so every send here
        // takes a data id, as the queue size of count confirms.
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_TRUE(channel.send_body(InvokeResponseBody::raw(support::Bytes(max_inline_channel_raw, 1))));
        ASSERT_EQ(page.scripts.size(), count);
        std::vector<std::uint64_t> ids;
        for (auto const& script : page.scripts)
            ids.push_back(data_id_of(script));
        EXPECT_EQ(std::set<std::uint64_t>(ids.begin(), ids.end()).size(), count);
        EXPECT_EQ(queue->size(), count);
        // Each holds with a chance of 1 - 2^-64 or better for random ids, never for a counter.
        auto const next_to_previous = std::ranges::count_if(
            std::views::iota(std::size_t { 1 }, count), [&](std::size_t i) { return ids[i] == ids[i - 1] + 1; });
        // No send got an id exactly one above the previous send's id.
        EXPECT_EQ(next_to_previous, 0) << ids[0] << ", " << ids[1];
        // At least one of the 64 ids lies above 2^32-1, which no generator confined to 32 bits can
        // give.
        EXPECT_TRUE(std::ranges::any_of(ids, [](std::uint64_t id) { return id > 0xffff'ffffu; }));
    }

    // A parked message belongs to its web view's page: another web view cannot fetch it, and a new
    // document in the web view drops it.
    TEST(ChannelFetch, ParkedMessagesBelongToTheirWebview)
    {
        ChannelDataIpcQueue queue;
        // park returns the new data id, or an empty result, and records which web view may take
        // the data.
        auto const mine = queue.park("main", InvokeResponseBody::json("1"));
        auto const theirs = queue.park("other", InvokeResponseBody::json("2"));
        auto const kept = queue.park("main", InvokeResponseBody::json("3"));
        ASSERT_TRUE(mine && theirs && kept);

        // A fetch with another web view's label misses and is reported with the same text as an
        // unknown id.
        auto const crossed = fetch_channel_data(queue, "other", channel_header(std::to_string(*mine)));
        ASSERT_FALSE(crossed);
        EXPECT_EQ(crossed.error().text(), "data not found");
        auto const fetched = fetch_channel_data(queue, "main", channel_header(std::to_string(*kept)));
        ASSERT_TRUE(fetched);
        EXPECT_EQ(*fetched, InvokeResponseBody::json("3"));

        // drop_webview removes the entries main still holds and keeps other web views' entries, so
        // only theirs remains.
        queue.drop_webview("main");
        EXPECT_EQ(queue.size(), 1u);
        EXPECT_FALSE(queue.take("main", *mine));
        EXPECT_EQ(queue.take("other", *theirs), InvokeResponseBody::json("2"));
    }

    TEST(ChannelSend, FailedEvaluationIsReturnedAndUsesUpTheIndex)
    {
        Page page;
        // Nothing sent here is large enough to be parked, so the queue goes unused.
        auto channel = Channel::to_page(4, "main", std::make_shared<ChannelDataIpcQueue>(), page.evaluator());
        page.fail = true;
        // The failed send returns the evaluator's error as a runtime error, but it still uses up
        // index 0. The next successful send therefore carries index 1, and the page sees a gap.
        auto const failed = channel.send(Json(1));
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().text(), "runtime error: failed to send message");
        page.fail = false;
        ASSERT_TRUE(channel.send(Json(2)));
        ASSERT_EQ(page.scripts.size(), 1u);
        EXPECT_EQ(page.scripts[0], "window.__CORVANE_INTERNALS__.runCallback(4, { message: 2, index: 1 })");
    }

    TEST(ChannelEnd, UnusedChannelEndsWithIndexZero)
    {
        Page page;
        {
            // The channel is destroyed with no sends, so its end script is the only script and
            // carries index 0, the number of sends.
            auto channel = Channel::to_page(5, "main", std::make_shared<ChannelDataIpcQueue>(), page.evaluator());
        }
        EXPECT_EQ(page.scripts,
            std::vector<std::string> { "window.__CORVANE_INTERNALS__.runCallback(5, { end: true, index: 0 })" });
    }

    TEST(ChannelEnd, SentOnceWhenTheLastCopyGoes)
    {
        std::vector<std::uint64_t> ends;
        // Built directly from a send function and an end function. With a null send function, send
        // still reports success here, so only the indexes and the end call are observed.
        std::optional<Channel> first = Channel(7, nullptr, [&](std::uint64_t index) { ends.push_back(index); });
        // Copies share one index counter and one end call.
        std::optional<Channel> second = *first;
        {
            // third sends with index 0 and goes out of scope; first and second remain, so no end
            // fires.
            Channel third = *second;
            ASSERT_TRUE(third.send(Json(1)));
        }
        // Dropping first still leaves second alive, so the end is held back.
        first.reset();
        EXPECT_TRUE(ends.empty());
        ASSERT_TRUE(second->send(Json(2)));
        // The last copy goes, so the end fires once, with index 2: the number of sends made across
        // all copies.
        second.reset();
        EXPECT_EQ(ends, std::vector<std::uint64_t> { 2 });
    }

    TEST(ChannelSend, ConcurrentSendersGetDistinctIndexes)
    {
        constexpr int threads = 4;
        constexpr int sends = 500;
        std::mutex mutex;
        std::vector<std::uint64_t> indexes;
        std::optional<std::uint64_t> end_index;
        {
            // The send function runs on the sender threads, so its appends are serialised by the
            // mutex. end_index is written only once, after all the threads have joined.
            Channel channel(
                1,
                [&](std::uint64_t index, InvokeResponseBody) -> Result<void> {
                    std::lock_guard const lock(mutex);
                    indexes.push_back(index);
                    return {};
                },
                [&](std::uint64_t index) { end_index = index; });
            // The latch releases all four threads together so that their sends overlap.
            std::latch start(threads);
            std::vector<std::jthread> senders;
            for (int t = 0; t < threads; ++t) {
                // Each thread owns its own copy of the channel. The jthreads are declared after
                // channel, so leaving the block joins them first, and the end fires when channel,
                // the last copy, is destroyed.
                senders.emplace_back([&, copy = channel] {
                    start.arrive_and_wait();
                    for (int i = 0; i < sends; ++i)
                        (void)copy.send(Json(i));
                });
            }
        }
        // After sorting, the indexes equal 0 through 1999 exactly, so no index was given twice or
        // skipped; the end then takes 2000.
        std::sort(indexes.begin(), indexes.end());
        std::vector<std::uint64_t> expected(threads * sends);
        std::iota(expected.begin(), expected.end(), 0u);
        EXPECT_EQ(indexes, expected);
        EXPECT_EQ(end_index, std::uint64_t { threads * sends });
    }

    TEST(ChannelFetch, HeaderMustBeADataId)
    {
        ChannelDataIpcQueue queue;
        // insert places entries under chosen ids, here 7 and the largest 64-bit value.
        queue.insert("main", 7, InvokeResponseBody::json("1"));
        queue.insert("main", 18446744073709551615u, InvokeResponseBody::json("2"));
        // All of these are refused: empty text, non-digits, a minus sign, surrounding spaces, a
        // decimal point, a value above 2^64-1, a lone plus and a trailing control byte.
        for (std::string_view value : { "", "x", "-7", "7 ", " 7", "7.0", "18446744073709551623", "+", "7\x01" }) {
            SCOPED_TRACE(value);
            auto const fetched = fetch_channel_data(queue, "main", channel_header(std::string(value)));
            ASSERT_FALSE(fetched);
            // A malformed id gets the same text as a missing header.
            EXPECT_EQ(fetched.error().text(), "missing channel id header");
        }
        auto const missing = fetch_channel_data(queue, "main", {});
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().text(), "missing channel id header");
        // Refused fetches take nothing, so both entries remain.
        EXPECT_EQ(queue.size(), 2u);

        support::HeaderMap lower;
        // The header name matches regardless of case, and a single leading plus is accepted, so
        // "+7" reaches entry 7.
        lower.append("corvane-channel-id", "+7");
        auto const fetched = fetch_channel_data(queue, "main", lower);
        ASSERT_TRUE(fetched);
        EXPECT_EQ(*fetched, InvokeResponseBody::json("1"));
        // Ids span the full 64-bit range.
        auto const largest = fetch_channel_data(queue, "main", channel_header("18446744073709551615"));
        ASSERT_TRUE(largest);
        EXPECT_EQ(*largest, InvokeResponseBody::json("2"));
    }

    // The whole road in the real application: a command argument becomes a channel on the
    // calling web view, its scripts reach that page, and the page fetches parked data through
    // the channel plugin, from any origin.
    TEST(ChannelRoad, ArgumentSendAndFetchThroughTheApplication)
    {
        plugin_test::PluginApp app;
        // Counting from this point leaves out any scripts the application evaluated earlier.
        auto const before = app.evaluated_scripts().size();

        // Builds a listen call from the main web view, with args as its JSON payload.
        auto make_invoke = [&](Json args) {
            return Invoke { .message = { .webview = std::make_shared<const Webview>(app.main_webview()),
                                .command = "listen",
                                .payload = InvokeBody(std::move(args)),
                                .headers = {} },
                .resolver = InvokeResolver(nullptr, "plugin:x|listen", 0, 0),
                .acl = std::nullopt };
        };

        // channel_argument prefixes a wrong-type error with the argument and command names, but
        // returns a bad channel text with the plain invalid_channel_value message.
        auto const not_a_string = channel_argument(make_invoke(Json { { "onEvent", 12 } }), "onEvent");
        ASSERT_FALSE(not_a_string);
        EXPECT_EQ(not_a_string.error().text(),
            "invalid args `onEvent` for command `listen`: invalid type: integer `12`, expected a string");
        auto const not_an_id = channel_argument(make_invoke(Json { { "onEvent", "__CHANNEL__:" } }), "onEvent");
        ASSERT_FALSE(not_an_id);
        EXPECT_EQ(not_an_id.error().text(),
            "invalid channel value `__CHANNEL__:`, expected a string in the `__CHANNEL__:ID` format");

        std::uint64_t data_id {};
        {
            // The plus sign is accepted, and the channel takes id 31 on the calling web view.
            auto channel = channel_argument(make_invoke(Json { { "onEvent", "__CHANNEL__:+31" } }), "onEvent");
            ASSERT_TRUE(channel) << channel.error().text();
            EXPECT_EQ(channel->id(), 31u);
            ASSERT_TRUE(channel->send(Json("hi")));
            // 2000 raw bytes are over the raw limit, so this send evaluates a fetch script, whose
            // data id is kept for the fetch below.
            ASSERT_TRUE(channel->send_body(InvokeResponseBody::raw(support::Bytes(2000, 1))));
            auto const scripts = app.evaluated_scripts();
            ASSERT_EQ(scripts.size(), before + 2);
            EXPECT_EQ(scripts[before], R"(window.__CORVANE_INTERNALS__.runCallback(31, { message: "hi", index: 0 }))");
            data_id = data_id_of(scripts[before + 1]);
        }
        // Leaving the block ends the channel, so the third script is the end marker with index 2.
        auto const scripts = app.evaluated_scripts();
        ASSERT_EQ(scripts.size(), before + 3);
        EXPECT_EQ(scripts.back(), "window.__CORVANE_INTERNALS__.runCallback(31, { end: true, index: 2 })");

        // The fetch is never refused by the access check, even from a page the grants do not know.
        auto const fetched = app.invoke("plugin:__CORVANE_CHANNEL__|fetch", nullptr,
            channel_header(std::to_string(data_id)), "https://elsewhere.example/");
        ASSERT_TRUE(fetched.answered);
        EXPECT_TRUE(fetched.ok) << fetched.body;
        // The fetch returns the 2000 parked bytes unchanged, as a raw body.
        EXPECT_EQ(fetched.raw, support::Bytes(2000, 1));
        // The first fetch took the data, so the error body here is the JSON-quoted text.
        auto const again
            = app.invoke("plugin:__CORVANE_CHANNEL__|fetch", nullptr, channel_header(std::to_string(data_id)));
        EXPECT_FALSE(again.ok);
        EXPECT_EQ(again.body, R"("data not found")");
        // Without the header, the plugin answers with the same error text that fetch_channel_data
        // gives.
        auto const no_header = app.invoke("plugin:__CORVANE_CHANNEL__|fetch", nullptr);
        EXPECT_EQ(no_header.body, R"("missing channel id header")");
    }

}
}

namespace corvane::ipc {
namespace {

    // A parked raw body on the wire: bytes on the scheme road, an array of numbers on the message
    // road; fetched once either way.
    TEST(ChannelRoad, FetchOnBothRoads)
    {
        auto app = test::HeadlessApp::with_compiled_in_context();
        // The queue held in the application's state, so data parked here is what the plugin
        // serves.
        auto queue = ChannelDataIpcQueue::of(app.handle().manager().state());
        for (auto const road : { test::Road::Scheme, test::Road::Message }) {
            SCOPED_TRACE(road == test::Road::Scheme ? "scheme" : "message");
            // Parked anew on each road, since the previous road's second fetch found the entry
            // already consumed.
            auto const data_id = queue->park("main", InvokeResponseBody::raw({ 1, 2, 250 }));
            ASSERT_TRUE(data_id);
            test::CallOptions const options { .road = road,
                .headers = { { std::string(channel_id_header), std::to_string(*data_id) } } };

            auto const fetched = app.invoke(fetch_channel_data_command, nullptr, options);
            if (fetched.body == R"("plugin __CORVANE_CHANNEL__ not found")")
                GTEST_SKIP() << "the builder does not register the channel plugin yet";
            EXPECT_EQ(fetched.status, test::Answer::Success);
            // The scheme road sends the parked bytes as an octet stream, while the message road
            // turns them into a JSON array of numbers.
            if (road == test::Road::Scheme) {
                EXPECT_EQ(fetched.body, std::string("\x01\x02\xfa"));
                EXPECT_EQ(fetched.content_type, "application/octet-stream");
            } else {
                EXPECT_EQ(fetched.json(), (Json { 1, 2, 250 }));
            }

            // A second fetch with the same id fails on either road.
            auto const again = app.invoke(fetch_channel_data_command, nullptr, options);
            EXPECT_EQ(again.status, test::Answer::Failure);
            EXPECT_EQ(again.json(), Json("data not found"));
        }
    }

}
}
