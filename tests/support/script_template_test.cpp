// Script templates filled by concatenation.
#include "support/script_template.hpp"

#include <gtest/gtest.h>

namespace corvane::support {
namespace {

    TEST(ScriptTemplate, FillsEveryOccurrenceOfItsSlotsAndKeepsOtherText)
    {
        struct Case {
            std::string_view text;
            std::string_view expected;
        };
        Case const cases[] = {
            // Repeated slots, a slot at either end, the file's final newline dropped.
            { "__RAW_a__['__RAW_b__'] = __RAW_a__\n", "x['y'] = x" },
            // Placeholders that are not slots, and unfinished ones, stay as written.
            { "__RAW_other__ __TEMPLATE_a__ __RAW_a", "__RAW_other__ __TEMPLATE_a__ __RAW_a" },
            // A name is read up to the first `__` after it.
            { "[__RAW_b____RAW_a__]", "[yx]" },
            { "", "" },
            { "no placeholder\n\n", "no placeholder\n" },
        };
        for (auto const& test : cases) {
            ScriptTemplate const script(test.text, { "a", "b" });
            EXPECT_EQ(script.fill({ "x", "y" }), test.expected) << test.text;
        }
    }

    TEST(ScriptTemplate, AMissingValueIsEmpty)
    {
        ScriptTemplate const script("f(__RAW_a__, __RAW_b__)", { "a", "b" });
        EXPECT_EQ(script.fill({ "1" }), "f(1, )");
    }

}
}
