/*
 * Runs MimeType against shared conformance data and a few direct cases. Each data file is a JSON
 * array whose string entries are comments and whose objects hold an input and an output. Every
 * input is parsed and serialized and then compared with the output, where a null output means
 * parsing must fail. A mismatch is reported unless the input is listed as a known failure, and
 * each file prints a summary line. The remaining tests cover the lowercased accessors, same_as and
 * malformed input.
 */
#include "support/mime_type.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

using corvane::support::MimeType;

namespace {

// Turns a parse failure into the marker "<failure>", so a failure and a null expected output
// compare equal as plain strings.
std::string serialize_or_null(std::string_view input)
{
    auto parsed = MimeType::parse(input);
    return parsed ? parsed->serialize() : std::string("<failure>");
}

// Inputs whose expected output we knowingly do not produce, with the reason. Empty: every case
// passes; an entry here must say why.
const std::map<std::string, std::string> known_failures {};

void run_conformance_file(const std::string& relative)
{
    // The directory comes from a compile-time macro, and the file is read in binary so its bytes
    // reach the JSON parser unchanged.
    const std::string path = std::string(QDX_CONFORMANCE_DIR) + "/" + relative;
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file) << "cannot open " << path;
    std::stringstream text;
    text << file.rdbuf();
    // With exceptions off, bad JSON yields a discarded value, which the next assertion turns into
    // a test failure.
    const auto cases = nlohmann::json::parse(text.str(), nullptr, false);
    ASSERT_FALSE(cases.is_discarded()) << path << " is not JSON";

    int passed = 0;
    int known = 0;
    int total = 0;
    for (const auto& c : cases) {
        if (c.is_string())
            continue; // a comment
        ++total;
        const auto input = c.at("input").get<std::string>();
        const std::string expected = c.at("output").is_null() ? "<failure>" : c.at("output").get<std::string>();
        const std::string actual = serialize_or_null(input);
        if (actual == expected) {
            ++passed;
            continue;
        }
        // A listed input is only counted, never reported; as the list is empty, every mismatch
        // fails the test.
        if (known_failures.contains(input)) {
            ++known;
            continue;
        }
        ADD_FAILURE() << relative << ": input " << nlohmann::json(input).dump() << " gave "
                      << nlohmann::json(actual).dump() << ", expected " << nlohmann::json(expected).dump();
    }
    std::cout << relative << ": " << passed << " passed, " << known << " known failures (of " << total << ")\n";
    // Guards against a file that parsed but held only comments, which would otherwise pass without
    // checking anything.
    EXPECT_GT(total, 0);
}

}

TEST(MimeTypeConformance, MimeTypes) { run_conformance_file("mimesniff/mime-types/resources/mime-types.json"); }

TEST(MimeTypeConformance, GeneratedMimeTypes)
{
    run_conformance_file("mimesniff/mime-types/resources/generated-mime-types.json");
}

TEST(MimeType, ExposesLowercasedPartsAndFirstParameterWins)
{
    // Expected: outer whitespace trimmed, type, subtype and parameter name lowercased, quotes
    // taken off the value, the second charset ignored in favour of the first, and the bare `q`
    // dropped, leaving one parameter.
    auto parsed = MimeType::parse(" Text/HTML ; Charset=\"UTF-8\" ; charset=latin1; q");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->type(), "text");
    EXPECT_EQ(parsed->subtype(), "html");
    EXPECT_EQ(parsed->essence(), "text/html");
    ASSERT_EQ(parsed->parameters().size(), 1u);
    EXPECT_EQ(parsed->parameters()[0].first, "charset");
    EXPECT_EQ(parsed->parameters()[0].second, "UTF-8");
}

TEST(MimeType, SameAsComparesTheWholeTypeIgnoringAsciiCase)
{
    struct Case {
        std::string_view a;
        std::string_view b;
        bool same;
    };
    // The cases show that same_as ignores case in the type, subtype, parameter names and parameter
    // values, and ignores parameter order, but treats a parameter present on one side only as a
    // difference.
    const Case cases[] = {
        { "application/json", "APPLICATION/Json", true },
        { "application/json", " application/json ", true },
        { "application/json;charset=utf-8", "application/json", false },
        { "application/json", "application/json;charset=utf-8", false },
        { "text/plain;a=1;b=2", "text/plain;B=2;A=1", true },
        { "text/plain;a=x", "text/plain;a=X", true },
        { "text/plain;a=x", "text/plain;a=y", false },
        { "application/octet-stream", "application/json", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + std::string(c.b));
        auto a = MimeType::parse(c.a);
        auto b = MimeType::parse(c.b);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->same_as(*b), c.same);
    }
}

TEST(MimeType, MalformedInputsFailWithoutCrashing)
{
    // The inputs cover empty or blank text, a missing slash, type or subtype, a space or quote
    // inside a token, NUL bytes and invalid UTF-8; every one must fail.
    const std::string_view inputs[] = { "", "   ", "text", "text/", "/html", "te xt/html", "text/ht\"ml",
        std::string_view("\0/\0", 3), "\xff\xfe/\x80", "\xc3(/x" };
    for (const auto input : inputs) {
        SCOPED_TRACE(testing::PrintToString(std::string(input)));
        EXPECT_FALSE(MimeType::parse(input));
    }
    // Broken UTF-8 in a parameter value drops the parameter, not the type.
    auto parsed = MimeType::parse("text/plain;a=\xff");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->serialize(), "text/plain");
}
