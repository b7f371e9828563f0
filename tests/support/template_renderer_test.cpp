/*
 * Tests json_parse_expression and render_template. A JSON value becomes a JavaScript JSON.parse
 * call whose single-quoted argument is the compact JSON text with each backslash doubled and each
 * apostrophe escaped. render_template applies its replacements one after another, each across the
 * whole current text. Names starting with __RAW_ take text that is inserted as it is, and names
 * starting with __TEMPLATE_ take JSON values that are inserted as such expressions. A mismatched
 * kind, a missing prefix or invalid UTF-8 makes the whole render fail.
 */
#include "support/template_renderer.hpp"

#include <gtest/gtest.h>

using namespace corvane::support;
using nlohmann::json;

TEST(JsonParseExpression, EscapesBackslashesAndApostrophes)
{
    struct Case {
        json value;
        std::string_view expression;
    };
    // Worked case: the string a"b\c serializes as "a\"b\\c", with three backslashes, and doubling
    // each of them gives the six inside the single quotes.
    const Case cases[] = {
        { "macos", R"(JSON.parse('"macos"'))" },
        { json::object({ { "pattern", "brownfield" } }), R"(JSON.parse('{"pattern":"brownfield"}'))" },
        { "it's", R"(JSON.parse('"it\'s"'))" },
        // JSON already escaped the quote and the backslash; each backslash gets one more.
        { "a\"b\\c", R"(JSON.parse('"a\\"b\\\\c"'))" },
        { "line\nbreak", R"(JSON.parse('"line\\nbreak"'))" },
        { json(nullptr), "JSON.parse('null')" },
        { json::array({ 1, 2.5, true }), "JSON.parse('[1,2.5,true]')" },
        { "", R"(JSON.parse('""'))" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(json_parse_expression(c.value).value(), c.expression);
    }
    // The text variant starts from JSON text already written: its two backslashes become four, and
    // the apostrophe gains one more.
    EXPECT_EQ(json_parse_expression_from_text(R"({"a":"\\'"})"), R"(JSON.parse('{"a":"\\\\\'"}'))");
}

TEST(JsonParseExpression, InvalidUtf8IsAFailure)
{
    EXPECT_FALSE(json_parse_expression(json("bad \xff text")));
    // A lone lead byte is not valid UTF-8, so the value cannot be serialized, and a render that
    // needs it fails as a whole.
    const TemplateReplacement replacements[] = { { "__TEMPLATE_x__", json("\xc3") } };
    EXPECT_FALSE(render_template("__TEMPLATE_x__", replacements));
}

TEST(RenderTemplate, ReplacesInOrderEveryOccurrence)
{
    const TemplateReplacement replacements[] = {
        { "__RAW_outer__", std::string("[__RAW_inner__ __TEMPLATE_os_name__]") },
        { "__RAW_inner__", std::string("inner") },
        { "__TEMPLATE_os_name__", json("macos") },
        { "__RAW_absent__", std::string("never") },
    };
    // Trace: outer is inserted twice, bringing inner and the os placeholder each time; inner then
    // fills both copies; the os step fills the two copied placeholders plus the template's own,
    // three in all; the absent entry finds nothing.
    const auto rendered = render_template("a __RAW_outer__ b __RAW_outer__ __TEMPLATE_os_name__", replacements);
    ASSERT_TRUE(rendered) << rendered.error();
    // The outer text is inserted first, so the later replacements reach inside it.
    EXPECT_EQ(*rendered, R"(a [inner JSON.parse('"macos"')] b [inner JSON.parse('"macos"')] JSON.parse('"macos"'))");
}

TEST(RenderTemplate, LaterReplacementsSeeEarlierOutputButNotViceVersa)
{
    // The inner placeholder is replaced first here, so the outer text brings a fresh copy of it
    // that stays as it is.
    const TemplateReplacement replacements[] = {
        { "__RAW_inner__", std::string("inner") },
        { "__RAW_outer__", std::string("<__RAW_inner__>") },
    };
    EXPECT_EQ(render_template("__RAW_inner__ __RAW_outer__", replacements).value(), "inner <__RAW_inner__>");

    // A value that contains its own placeholder is inserted once, not recursively.
    const TemplateReplacement self[] = { { "__RAW_x__", std::string("__RAW_x____RAW_x__") } };
    // Each replacement scans the text once and does not rescan what it inserted, so the value's
    // two copies of its own placeholder remain.
    EXPECT_EQ(render_template("__RAW_x__", self).value(), "__RAW_x____RAW_x__");
}

TEST(RenderTemplate, RawTextIsCopiedVerbatim)
{
    const TemplateReplacement replacements[]
        = { { "__RAW_fn__", std::string("function () { return '\\n' + \"$&\"; }") } };
    // The `$&` and backslash sequences come through untouched, so raw text is neither escaped nor
    // read as replacement-pattern syntax.
    EXPECT_EQ(render_template("x = __RAW_fn__;", replacements).value(), "x = function () { return '\\n' + \"$&\"; };");
}

TEST(RenderTemplate, KindMustMatchPrefix)
{
    const TemplateReplacement text_for_value[] = { { "__TEMPLATE_x__", std::string("false") } };
    const TemplateReplacement value_for_raw[] = { { "__RAW_x__", json(false) } };
    // A name must begin with __RAW_ or __TEMPLATE_ and its value kind must match that prefix; a
    // name with neither prefix, the empty name included, fails the render.
    const TemplateReplacement no_prefix[] = { { "x", std::string("y") } };
    const TemplateReplacement empty[] = { { "", std::string("y") } };
    EXPECT_FALSE(render_template("__TEMPLATE_x__", text_for_value));
    EXPECT_FALSE(render_template("__RAW_x__", value_for_raw));
    EXPECT_FALSE(render_template("x", no_prefix));
    EXPECT_FALSE(render_template("x", empty));
    EXPECT_EQ(render_template("unchanged", {}).value(), "unchanged");
}
