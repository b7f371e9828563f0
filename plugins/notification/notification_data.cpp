// Decoding of the notification request a page sends.
#include "plugins/notification/notification_data.hpp"

#include "base/json_reader.hpp"
#include "ipc/command_arg.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <fmt/format.h>
#include <random>
#include <set>
#include <span>

namespace qdx::notification {

using corvane::Json;
using corvane::ipc::invalid_type;
using corvane::ipc::read_json_as;
using corvane::support::Expected;
using corvane::support::failure;

namespace {

    // The member names of a notification record, used by DuplicateFieldCheck to find a field named
    // twice; read_notification_data reads the same names and ignores any others.
    constexpr std::array<std::string_view, 20> notification_fields = { "id", "channelId", "title", "body", "schedule",
        "largeBody", "summary", "actionTypeId", "group", "groupSummary", "sound", "inboxLines", "icon", "largeIcon",
        "iconColor", "attachments", "extra", "ongoing", "autoCancel", "silent" };
    // Field names of each nested record, picked by record_fields from the path of the object being
    // parsed.
    constexpr std::array<std::string_view, 2> attachment_fields = { "id", "url" };
    constexpr std::array<std::string_view, 3> at_fields = { "date", "repeating", "allowWhileIdle" };
    constexpr std::array<std::string_view, 2> interval_fields = { "interval", "allowWhileIdle" };
    constexpr std::array<std::string_view, 3> every_fields = { "interval", "count", "allowWhileIdle" };
    constexpr std::array<std::string_view, 7> calendar_fields
        = { "year", "month", "day", "weekday", "hour", "minute", "second" };
    // The three outer tags a schedule map may carry; they are also listed in the message for an
    // unknown tag.
    constexpr std::array<std::string_view, 3> schedule_tags = { "at", "interval", "every" };

    // Each kind in the order of ScheduleEvery, as matched after lower-casing.
    constexpr std::array<std::pair<std::string_view, ScheduleEvery>, 8> every_kinds = { {
        { "year", ScheduleEvery::Year },
        { "month", ScheduleEvery::Month },
        { "twoweeks", ScheduleEvery::TwoWeeks },
        { "week", ScheduleEvery::Week },
        { "day", ScheduleEvery::Day },
        { "hour", ScheduleEvery::Hour },
        { "minute", ScheduleEvery::Minute },
        { "second", ScheduleEvery::Second },
    } };

    // Reads the member `key` of `object` into `out` when present; a missing member keeps the
    // default. Null is read like any other value (an optional takes it as absent).
    template <typename T> Expected<void> optional_field(const Json& object, std::string_view key, T& out)
    {
        auto const found = object.find(key);
        if (found == object.end())
            return {};
        auto value = read_json_as<T>(*found);
        if (!value)
            return failure(std::move(value.error()));
        out = std::move(*value);
        return {};
    }

    // Reads the member `key` with a reader of its own; a missing member fails.
    template <typename T, typename Reader>
    Expected<void> required_field(const Json& object, std::string_view key, T& out, Reader&& reader)
    {
        auto const found = object.find(key);
        // The message names the key, so a missing url reads: missing field `url`.
        if (found == object.end())
            return failure(fmt::format("missing field `{}`", key));
        Expected<T> value = reader(*found);
        if (!value)
            return failure(std::move(value.error()));
        out = std::move(*value);
        return {};
    }

    // Overload with the default reader, which decodes the member as T through read_json_as.
    template <typename T> Expected<void> required_field(const Json& object, std::string_view key, T& out)
    {
        return required_field(object, key, out, [](const Json& value) { return read_json_as<T>(value); });
    }

    // Runs the field readers in order; the first failure wins.
    template <typename... Steps> Expected<void> all(Steps&&... steps)
    {
        // Starts as success; the fold calls each step only while result still holds success, so
        // with three steps where the second fails, the third never runs and the second's error is
        // returned.
        Expected<void> result;
        ((result ? (void)(result = steps()) : (void)0), ...);
        return result;
    }

    Expected<Attachment> read_attachment(const Json& value)
    {
        if (!value.is_object())
            return failure(invalid_type(value, "struct Attachment"));
        // Both members start empty and are filled by required readers, so a missing one fails the
        // whole attachment.
        Attachment attachment { .id = {}, .url = {} };
        auto const read = all([&] { return required_field(value, "id", attachment.id); },
            [&] {
                // The url must be a string that Url::parse accepts; the parse error is added to
                // the message after the described value.
                return required_field(value, "url", attachment.url, [](const Json& url) -> Expected<corvane::url::Url> {
                    if (!url.is_string())
                        return failure(invalid_type(url, "a string"));
                    auto parsed = corvane::url::Url::parse(url.get<std::string>());
                    if (!parsed)
                        return failure(fmt::format("invalid value: {}, expected a URL ({})",
                            corvane::ipc::describe_json_value(url), parsed.error()));
                    return std::move(*parsed);
                });
            });
        if (!read)
            return failure(read.error());
        return attachment;
    }

    // Every calendar field is optional, so an empty object gives an interval in which none of them
    // was read.
    Expected<ScheduleInterval> read_schedule_interval(const Json& value)
    {
        if (!value.is_object())
            return failure(invalid_type(value, "struct ScheduleInterval"));
        ScheduleInterval interval;
        auto const read = all([&] { return optional_field(value, "year", interval.year); },
            [&] { return optional_field(value, "month", interval.month); },
            [&] { return optional_field(value, "day", interval.day); },
            [&] { return optional_field(value, "weekday", interval.weekday); },
            [&] { return optional_field(value, "hour", interval.hour); },
            [&] { return optional_field(value, "minute", interval.minute); },
            [&] { return optional_field(value, "second", interval.second); });
        if (!read)
            return failure(read.error());
        return interval;
    }

    bool is_schedule_tag(std::string_view tag)
    {
        return std::find(schedule_tags.begin(), schedule_tags.end(), tag) != schedule_tags.end();
    }

    std::string unknown_schedule(std::string_view tag)
    {
        return corvane::json_reader::unknown_variant(tag, corvane::json_reader::one_of(schedule_tags));
    }

    // The schedule is tagged from outside: a map with one key naming the kind, whose value holds
    // that kind's fields.
    Expected<Schedule> read_schedule(const Json& value)
    {
        // A bare string is how a unit variant would look: a known tag given that way is rejected
        // as the wrong shape, an unknown one as an unknown variant, so "at" gets the unit-variant
        // message and "daily" the unknown-variant one.
        if (value.is_string()) {
            auto const tag = value.get<std::string>();
            if (is_schedule_tag(tag))
                return failure("invalid type: unit variant, expected struct variant");
            return failure(unknown_schedule(tag));
        }
        if (!value.is_object())
            return failure(invalid_type(value, "string or map"));
        // Exactly one key is allowed, so both {} and a map with "at" and "every" fail here before
        // any tag is looked at.
        if (value.size() != 1)
            return failure("invalid value: map, expected map with a single key");
        // Named, not a structured binding: clang 14 cannot capture a binding in a lambda.
        auto const entry = value.items().begin();
        std::string const tag = entry.key();
        Json const& fields = entry.value();
        // The tag is checked before its value, so an unknown tag is reported even when its value
        // is not an object.
        if (!is_schedule_tag(tag))
            return failure(unknown_schedule(tag));
        if (!fields.is_object())
            return failure(invalid_type(fields, "struct variant"));

        // Every field of each kind is required; through all(), the first missing or ill-typed one
        // in the listed order is the error reported.
        if (tag == "at") {
            Schedule::At at;
            auto const read = all([&] { return required_field(fields, "date", at.date); },
                [&] { return required_field(fields, "repeating", at.repeating); },
                [&] { return required_field(fields, "allowWhileIdle", at.allow_while_idle); });
            if (!read)
                return failure(read.error());
            return Schedule { at };
        }
        if (tag == "interval") {
            Schedule::Interval interval;
            auto const read
                = all([&] { return required_field(fields, "interval", interval.interval, read_schedule_interval); },
                    [&] { return required_field(fields, "allowWhileIdle", interval.allow_while_idle); });
            if (!read)
                return failure(read.error());
            return Schedule { interval };
        }
        // Only "every" is left after the tag check above, so it needs no test of its own.
        Schedule::Every every;
        // The interval is read by read_schedule_every, so its kind name matches regardless of
        // ASCII case.
        auto const read = all([&] { return required_field(fields, "interval", every.interval, read_schedule_every); },
            [&] { return required_field(fields, "count", every.count); },
            [&] { return required_field(fields, "allowWhileIdle", every.allow_while_idle); });
        if (!read)
            return failure(read.error());
        return Schedule { every };
    }

    // The fields of the record a JSON object at `path` decodes into ("[]" stands for any array
    // element); empty where the object is not a record (a map such as `extra`, or ignored).
    std::span<const std::string_view> record_fields(const std::vector<std::string>& path)
    {
        // An empty path is the top-level object, the notification itself.
        if (path.empty())
            return notification_fields;
        // Each element of the attachments array; path[1] is "[]" because child_path marks array
        // elements that way.
        if (path.size() == 2 && path[0] == "attachments" && path[1] == "[]")
            return attachment_fields;
        if (path.size() == 2 && path[0] == "schedule") {
            if (path[1] == "at")
                return at_fields;
            if (path[1] == "interval")
                return interval_fields;
            if (path[1] == "every")
                return every_fields;
        }
        // The calendar record sits at schedule, interval, interval, as in
        // {"schedule":{"interval":{"interval":{...}}}}.
        if (path.size() == 3 && path[0] == "schedule" && path[1] == "interval" && path[2] == "interval")
            return calendar_fields;
        // Any other object, such as extra or an object nested in it, gets no fields, so a repeated
        // key there is not reported.
        return {};
    }

    // Follows the parser through the text and keeps the first field of a record named twice.
    class DuplicateFieldCheck {
    public:
        // Callback for the nlohmann::json parser; returning true keeps every value, so the check
        // never changes what is parsed.
        bool operator()(int, Json::parse_event_t event, Json& parsed)
        {
            switch (event) {
            case Json::parse_event_t::object_start:
            case Json::parse_event_t::array_start:
                // The new frame's path is computed from the enclosing frame before the push, so it
                // names where this container sits.
                m_frames.push_back({ .path = child_path(), .is_array = event == Json::parse_event_t::array_start });
                break;
            case Json::parse_event_t::object_end:
            case Json::parse_event_t::array_end:
                // Start and end events come in pairs, so the stack is empty again once the whole
                // text is parsed.
                m_frames.pop_back();
                break;
            case Json::parse_event_t::key: {
                auto& frame = m_frames.back();
                // The key is kept on the frame so that a container opened as this key's value gets
                // it in its path.
                frame.key = parsed.get<std::string>();
                auto const fields = record_fields(frame.path);
                bool const is_field = std::find(fields.begin(), fields.end(), frame.key) != fields.end();
                // Only names listed for this record count, each frame has its own seen set, and
                // only the first duplicate is remembered: for
                // {"id":1,"id":2,"title":"a","title":"b"} the result is id.
                if (is_field && !frame.seen.insert(frame.key).second && !m_duplicate)
                    m_duplicate = frame.key;
                break;
            }
            case Json::parse_event_t::value:
                break;
            }
            return true;
        }

        const std::optional<std::string>& duplicate() const { return m_duplicate; }

    private:
        // One open object or array: its path, whether it is an array, the last key read in it, and
        // the record field names already seen there.
        struct Frame {
            std::vector<std::string> path;
            bool is_array { false };
            std::string key {};
            std::set<std::string, std::less<>> seen {};
        };

        // The path a container opened now would have: the parent path plus "[]" inside an array or
        // the latest key inside an object, and empty for the outermost container.
        std::vector<std::string> child_path() const
        {
            if (m_frames.empty())
                return {};
            auto path = m_frames.back().path;
            path.push_back(m_frames.back().is_array ? "[]" : m_frames.back().key);
            return path;
        }

        std::vector<Frame> m_frames;
        std::optional<std::string> m_duplicate;
    };

}

// A random 32-bit id: each thread seeds its own generator once from random_device, and the bits
// are reinterpreted, so negative ids occur as often as positive ones.
std::int32_t default_id()
{
    thread_local std::mt19937 generator { std::random_device {}() };
    return std::bit_cast<std::int32_t>(static_cast<std::uint32_t>(generator()));
}

// Matches against every_kinds after ASCII lower-casing, so "TwoWeeks" and "twoweeks" both give
// ScheduleEvery::TwoWeeks; the error quotes the text as given.
Expected<ScheduleEvery> read_schedule_every(const Json& value)
{
    if (!value.is_string())
        return failure(invalid_type(value, "a string"));
    auto const& text = value.get_ref<const std::string&>();
    std::string lower = text;
    // Only A to Z are folded, so a name with non-ASCII letters keeps them and never matches.
    std::transform(lower.begin(), lower.end(), lower.begin(),
        [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    for (auto const& [name, kind] : every_kinds) {
        if (lower == name)
            return kind;
    }
    return failure("unknown every kind '" + text + "'");
}

// Fields are read in the listed order and the first failure is returned; names not listed are
// ignored.
Expected<NotificationData> read_notification_data(const Json& value)
{
    if (!value.is_object())
        return failure(invalid_type(value, "struct NotificationData"));
    NotificationData data;
    auto const read = all([&] { return optional_field(value, "id", data.id); },
        [&] { return optional_field(value, "channelId", data.channel_id); },
        [&] { return optional_field(value, "title", data.title); },
        [&] { return optional_field(value, "body", data.body); },
        [&]() -> Expected<void> {
            auto const found = value.find("schedule");
            // Unlike the other members, an explicit null schedule is skipped here rather than
            // passed to the reader.
            if (found == value.end() || found->is_null())
                return {};
            auto schedule = read_schedule(*found);
            if (!schedule)
                return failure(std::move(schedule.error()));
            data.schedule = std::move(*schedule);
            return {};
        },
        [&] { return optional_field(value, "largeBody", data.large_body); },
        [&] { return optional_field(value, "summary", data.summary); },
        [&] { return optional_field(value, "actionTypeId", data.action_type_id); },
        [&] { return optional_field(value, "group", data.group); },
        [&] { return optional_field(value, "groupSummary", data.group_summary); },
        [&] { return optional_field(value, "sound", data.sound); },
        [&] { return optional_field(value, "inboxLines", data.inbox_lines); },
        [&] { return optional_field(value, "icon", data.icon); },
        [&] { return optional_field(value, "largeIcon", data.large_icon); },
        [&] { return optional_field(value, "iconColor", data.icon_color); },
        [&]() -> Expected<void> {
            auto const found = value.find("attachments");
            if (found == value.end())
                return {};
            // Attachments must be an array when present: null is not taken as absent here, and one
            // bad element fails the whole request.
            if (!found->is_array())
                return failure(invalid_type(*found, "a sequence"));
            for (auto const& element : *found) {
                auto attachment = read_attachment(element);
                if (!attachment)
                    return failure(std::move(attachment.error()));
                data.attachments.push_back(std::move(*attachment));
            }
            return {};
        },
        [&] { return optional_field(value, "extra", data.extra); },
        [&] { return optional_field(value, "ongoing", data.ongoing); },
        [&] { return optional_field(value, "autoCancel", data.auto_cancel); },
        [&] { return optional_field(value, "silent", data.silent); });
    if (!read)
        return failure(read.error());
    return data;
}

// The raw text is parsed with the duplicate check attached, because the parsed Json keeps only one
// value per key and could no longer show a repeat.
Expected<NotificationData> parse_notification_data(std::string_view text)
{
    DuplicateFieldCheck check;
    Json value;
    try {
        value = Json::parse(text, std::ref(check));
    } catch (const std::exception& error) {
        // Any parse exception becomes an error in the IPC argument format, and no partial value is
        // decoded.
        return failure(corvane::ipc::arg_detail::from_json_failure(error.what()));
    }
    // A duplicate is reported before decoding, even when the rest of the request is valid.
    if (check.duplicate())
        return failure(fmt::format("duplicate field `{}`", *check.duplicate()));
    return read_notification_data(value);
}

}
