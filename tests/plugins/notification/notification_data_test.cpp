// The notification request decoder: which requests pass, and the exact cause text of each that
// fails (pages see it inside the `invalid args` error of `notify`).
#include "plugins/notification/notification_data.hpp"

#include <gtest/gtest.h>
#include <string_view>

namespace qdx::notification {
namespace {

    using corvane::Json;

    struct Case {
        std::string_view request;
        // Empty: the request decodes.
        std::string_view failure;
    };

    // Decodes the request text and checks the outcome against the row. With an empty failure it
    // expects success and prints the decoder's error if there is one. Otherwise it compares the
    // error text exactly, putting "(decoded)" in its place when decoding succeeded, so an
    // unexpected success shows as a readable mismatch instead of reading `error()` from a success
    // value.
    void check(const Case& c)
    {
        // Puts the raw request text on any failure, so the failing row can be found in the table.
        SCOPED_TRACE(c.request);
        auto const decoded = parse_notification_data(c.request);
        // An empty `failure` means success is expected, so the decoder's own message is only
        // printed when decoding fails.
        if (c.failure.empty())
            EXPECT_TRUE(decoded) << decoded.error();
        else
            EXPECT_EQ(decoded ? std::string("(decoded)") : decoded.error(), c.failure);
    }

    // Boundaries of each field kind. `id` accepts exactly the i32 range, from -2147483648 to
    // 2147483647, and one past either end fails. Floats, strings and null are refused for `id`.
    // Optional strings accept null, but the boolean `groupSummary` does not. Keys the decoder does
    // not know are skipped without looking at their contents. `extra` takes a map of any JSON. The
    // top-level value must be an object.
    TEST(NotificationData, Fields)
    {
        const Case cases[] = {
            { R"({})", "" },
            { R"({"id":2147483647})", "" },
            { R"({"id":-2147483648})", "" },
            { R"({"id":2147483648})", "invalid value: integer `2147483648`, expected i32" },
            { R"({"id":-2147483649})", "invalid value: integer `-2147483649`, expected i32" },
            { R"({"id":1.5})", "invalid type: floating point `1.5`, expected i32" },
            { R"({"id":"1"})", "invalid type: string \"1\", expected i32" },
            { R"({"id":null})", "invalid type: null, expected i32" },
            // Keys the desktop does not know are ignored, whatever they hold.
            { R"({"title":"t","foo":{"id":"not a number"}})", "" },
            { R"({"title":null,"body":null,"sound":null,"icon":null,"schedule":null})", "" },
            { R"({"title":1})", "invalid type: integer `1`, expected a string" },
            { R"({"body":["b"]})", "invalid type: sequence, expected a string" },
            { R"({"groupSummary":null})", "invalid type: null, expected a boolean" },
            { R"({"silent":"yes"})", "invalid type: string \"yes\", expected a boolean" },
            { R"({"inboxLines":["a","b"]})", "" },
            { R"({"inboxLines":["a",2]})", "invalid type: integer `2`, expected a string" },
            { R"({"extra":{"a":[1,{"b":null}]}})", "" },
            { R"({"extra":[]})", "invalid type: sequence, expected a map" },
            { R"("Hi")", "invalid type: string \"Hi\", expected struct NotificationData" },
            { R"(null)", "invalid type: null, expected struct NotificationData" },
        };
        // Every row is checked even after an earlier one fails, because `check` uses non-fatal
        // expectations.
        for (auto const& c : cases)
            check(c);
    }

    // Each attachment needs both `id` and `url`, and `url` must be absolute. "a.png" is refused
    // with the URL parser's own cause appended. file: URLs pass like https ones. `attachments`
    // must be an array of objects.
    TEST(NotificationData, Attachments)
    {
        const Case cases[] = {
            { R"({"attachments":[{"id":"a","url":"https://example.com/a.png"},{"id":"b","url":"file:///tmp/b"}]})",
                "" },
            { R"({"attachments":[{"id":"a"}]})", "missing field `url`" },
            { R"({"attachments":[{"url":"https://example.com/"}]})", "missing field `id`" },
            { R"({"attachments":[{"id":"a","url":"a.png"}]})",
                "invalid value: string \"a.png\", expected a URL (invalid URL: relative URL without a base)" },
            { R"({"attachments":[{"id":"a","url":7}]})", "invalid type: integer `7`, expected a string" },
            { R"({"attachments":{}})", "invalid type: map, expected a sequence" },
            { R"({"attachments":["a"]})", "invalid type: string \"a\", expected struct Attachment" },
        };
        for (auto const& c : cases)
            check(c);
    }

    // A schedule is a map with exactly one key, `at`, `interval` or `every`. A bare string is read
    // as a variant name, so "weekly" is an unknown variant. Maps with zero or two keys are
    // refused. `every` kinds match regardless of case, as "SECOND" and "TwoWeeks" show. `count` is
    // a u8, so 0 and 255 pass, while 256 and -1 fail. An empty `interval` object decodes.
    TEST(NotificationData, Schedules)
    {
        const Case cases[] = {
            { R"({"schedule":{"at":{"date":"2026-12-24T18:00:00Z","repeating":false,"allowWhileIdle":true}}})", "" },
            { R"({"schedule":{"interval":{"interval":{"hour":8,"minute":30},"allowWhileIdle":false}}})", "" },
            { R"({"schedule":{"interval":{"interval":{},"allowWhileIdle":false}}})", "" },
            { R"({"schedule":{"every":{"interval":"TwoWeeks","count":255,"allowWhileIdle":false}}})", "" },
            { R"({"schedule":{"every":{"interval":"SECOND","count":0,"allowWhileIdle":false}}})", "" },
            { R"({"schedule":{"every":{"interval":"fortnight","count":1,"allowWhileIdle":false}}})",
                "unknown every kind 'fortnight'" },
            // Quoted as sent, not as compared.
            { R"({"schedule":{"every":{"interval":"Two Weeks","count":1,"allowWhileIdle":false}}})",
                "unknown every kind 'Two Weeks'" },
            { R"({"schedule":{"every":{"interval":3,"count":1,"allowWhileIdle":false}}})",
                "invalid type: integer `3`, expected a string" },
            { R"({"schedule":{"every":{"interval":"day","count":256,"allowWhileIdle":false}}})",
                "invalid value: integer `256`, expected u8" },
            { R"({"schedule":{"every":{"interval":"day","count":-1,"allowWhileIdle":false}}})",
                "invalid value: integer `-1`, expected u8" },
            { R"({"schedule":{"every":{"interval":"day","allowWhileIdle":false}}})", "missing field `count`" },
            { R"({"schedule":{"at":{"repeating":false,"allowWhileIdle":false}}})", "missing field `date`" },
            { R"({"schedule":{"interval":{"interval":{"hour":"8"},"allowWhileIdle":false}}})",
                "invalid type: string \"8\", expected i32" },
            { R"({"schedule":{"daily":{}}})", "unknown variant `daily`, expected one of `at`, `interval`, `every`" },
            { R"({"schedule":"weekly"})", "unknown variant `weekly`, expected one of `at`, `interval`, `every`" },
            { R"({"schedule":{}})", "invalid value: map, expected map with a single key" },
            { R"({"schedule":{"at":{"date":"d","repeating":true,"allowWhileIdle":true},"every":{}}})",
                "invalid value: map, expected map with a single key" },
            { R"({"schedule":5})", "invalid type: integer `5`, expected string or map" },
        };
        for (auto const& c : cases)
            check(c);
    }

    // A key repeated in the text fails only where it names a struct field, at any depth, such as
    // `id` inside an attachment or `count` inside `every`. Repeats inside the `extra` map, and
    // repeats of unknown keys, pass. A `title` inside `extra` does not clash with the top-level
    // `title`.
    TEST(NotificationData, FieldNamedTwiceInTextFails)
    {
        const Case cases[] = {
            { R"({"title":"a","title":"b"})", "duplicate field `title`" },
            { R"({"id":1,"body":"b","id":1})", "duplicate field `id`" },
            { R"({"attachments":[{"id":"a","url":"https://e.com/","id":"b"}]})", "duplicate field `id`" },
            { R"({"schedule":{"every":{"interval":"day","count":1,"count":2,"allowWhileIdle":false}}})",
                "duplicate field `count`" },
            // Keys of a map, and keys nobody reads, are not fields.
            { R"({"extra":{"a":1,"a":2}})", "" },
            { R"({"foo":1,"foo":2})", "" },
            { R"({"title":"a","extra":{"title":1}})", "" },
        };
        for (auto const& c : cases)
            check(c);
    }

    // Uses `read_notification_data` on an already parsed `Json` value, not on text, and checks
    // that the decoded values come through unchanged. The second half shows that "tWoWeEkS"
    // selects `ScheduleEvery::TwoWeeks`, so the kind match ignores case and keeps the count.
    TEST(NotificationData, KeepsWhatTheDesktopShows)
    {
        auto const decoded = read_notification_data(
            Json::parse(R"({"id":-2147483648,"title":"T","body":"B","icon":"mail","sound":"bell","silent":true})"));
        // `ASSERT` stops the test here, so the lines below never dereference a failed result.
        ASSERT_TRUE(decoded) << decoded.error();
        // The lowest i32 value survives decoding exactly.
        EXPECT_EQ(decoded->id, -2147483648);
        EXPECT_EQ(decoded->title, "T");
        EXPECT_EQ(decoded->body, "B");
        EXPECT_EQ(decoded->icon, "mail");
        EXPECT_EQ(decoded->sound, "bell");
        EXPECT_TRUE(decoded->silent);

        auto const every = parse_notification_data(
            R"({"schedule":{"every":{"interval":"tWoWeEkS","count":3,"allowWhileIdle":true}}})");
        ASSERT_TRUE(every) << every.error();
        // `schedule` is optional and holds a variant. `get_if` yields null when another
        // alternative is held, and the `ASSERT` below catches that before `schedule` is used.
        auto const* schedule = std::get_if<Schedule::Every>(&every->schedule->value);
        ASSERT_NE(schedule, nullptr);
        EXPECT_EQ(schedule->interval, ScheduleEvery::TwoWeeks);
        EXPECT_EQ(schedule->count, 3);
    }

    // A default-constructed `NotificationData` draws a random `id`. The test builds up to eight
    // more defaults and passes at the first whose `id` differs from `first`.
    TEST(NotificationData, DefaultIdsAreDrawnFresh)
    {
        // Two equal draws in a row have a chance of 2^-32; eight would be a broken generator.
        NotificationData const first;
        bool differs = false;
        // The loop stops at the first differing draw, so a working generator usually needs only
        // one iteration.
        for (int i = 0; i < 8 && !differs; ++i)
            differs = NotificationData().id != first.id;
        EXPECT_TRUE(differs);
    }

}
}
