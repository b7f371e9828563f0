// NotificationData: a notification as a page asks for it (the `options` of `notify`), and the
// reader that decodes it from the page's JSON. Most fields only matter on mobile systems; the
// desktop shows title, body, icon and sound, but every field is still checked, so a malformed
// request fails the call instead of being half shown. Plain values; any thread.
#pragma once

#include "base/json.hpp"
#include "support/expected.hpp"
#include "support/url/url.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qdx::notification {

struct Attachment {
    std::string id;
    corvane::url::Url url;
};

// Calendar fields a repeating notification fires on; every one is optional.
struct ScheduleInterval {
    std::optional<std::int32_t> year;
    std::optional<std::int32_t> month;
    std::optional<std::int32_t> day;
    std::optional<std::int32_t> weekday;
    std::optional<std::int32_t> hour;
    std::optional<std::int32_t> minute;
    std::optional<std::int32_t> second;
};

enum class ScheduleEvery { Year, Month, TwoWeeks, Week, Day, Hour, Minute, Second };

struct Schedule {
    struct At {
        std::string date;
        bool repeating { false };
        bool allow_while_idle { false };
    };
    struct Interval {
        ScheduleInterval interval;
        bool allow_while_idle { false };
    };
    struct Every {
        ScheduleEvery interval { ScheduleEvery::Day };
        std::uint8_t count { 0 };
        bool allow_while_idle { false };
    };
    std::variant<At, Interval, Every> value;
};

// A fresh notification id: one value of the thread's random generator, read as signed.
std::int32_t default_id();

struct NotificationData {
    std::int32_t id { default_id() };
    std::optional<std::string> channel_id;
    std::optional<std::string> title;
    std::optional<std::string> body;
    std::optional<Schedule> schedule;
    std::optional<std::string> large_body;
    std::optional<std::string> summary;
    std::optional<std::string> action_type_id;
    std::optional<std::string> group;
    bool group_summary { false };
    std::optional<std::string> sound;
    std::vector<std::string> inbox_lines;
    std::optional<std::string> icon;
    std::optional<std::string> large_icon;
    std::optional<std::string> icon_color;
    std::vector<Attachment> attachments;
    std::map<std::string, corvane::Json> extra;
    bool ongoing { false };
    bool auto_cancel { false };
    bool silent { false };
};

// Decodes a parsed value. The failure is the cause text of the call's argument error.
corvane::support::Expected<NotificationData> read_notification_data(const corvane::Json& value);

// Decodes JSON text. Unlike a parsed value, text can name a field twice, which fails as a
// duplicate field.
corvane::support::Expected<NotificationData> parse_notification_data(std::string_view text);

corvane::support::Expected<ScheduleEvery> read_schedule_every(const corvane::Json& value);

}
