// Fuzzes the decoding of the `options` a page sends with plugin:notification|notify: the JSON
// text as the page wrote it (with its duplicate-field check) and the parsed value the command
// reads.
#include "fuzz/common/fuzz_input.hpp"
#include "plugins/notification/notification_data.hpp"

using namespace qdx::notification;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto const text = qdx::fuzz::as_text(data, size);
    auto const from_text = parse_notification_data(text);

    auto const value = corvane::Json::parse(text, nullptr, false);
    if (value.is_discarded()) {
        QDX_FUZZ_CHECK(!from_text);
        return 0;
    }
    auto const from_value = read_notification_data(value);
    // The text may only fail where the value does, or on a field named twice.
    if (from_value)
        QDX_FUZZ_CHECK(from_text || from_text.error().starts_with("duplicate field `"));
    else
        QDX_FUZZ_CHECK(!from_text);
    if (from_text && from_value) {
        QDX_FUZZ_CHECK(from_text->title == from_value->title);
        QDX_FUZZ_CHECK(from_text->body == from_value->body);
        QDX_FUZZ_CHECK(from_text->attachments.size() == from_value->attachments.size());
    }
    return 0;
}
