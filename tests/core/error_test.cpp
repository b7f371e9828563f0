/*
 * Checks that each Error factory renders to an exact message text, including one that embeds a
 * value with a quote, a backslash and a newline.
 */
#include "base/error.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(ErrorText, IsExact)
{
    struct Case {
        Error error;
        std::string_view text;
    };
    // The illegal event name is echoed in quotes with its quote, backslash and newline escaped, so
    // the message stays on one line.
    const Case cases[] = {
        { Error::window_label_already_exists("main"), "a window with label `main` already exists" },
        { Error::bad_resource_id(7), "The resource id 7 is invalid." },
        { Error::no_parent(), "path does not have a parent" },
        { Error::invalid_args("label", "inner_size", "invalid type: integer `1`, expected a string"),
            "invalid args `label` for command `inner_size`: invalid type: integer `1`, expected a string" },
        { Error::plugin_initialization("deep-link", "boom"), "failed to initialize plugin `deep-link`: boom" },
        { Error::runtime("unexpected"), "runtime error: unexpected" },
        { Error::invoke_key(), "bad __CORVANE_INVOKE_KEY__ value received in ipc message" },
        { Error::illegal_event_name("a\"b\\c\n"),
            "only alphanumeric, '-', '/', ':', '_' permitted for event names: \"a\\\"b\\\\c\\n\"" },
    };
    // The trace carries the expected text, which names the failing case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.error.text(), c.text);
    }
}

}
}
