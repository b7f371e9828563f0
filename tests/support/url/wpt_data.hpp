// Reads the web-platform-tests JSON files that the URL conformance tests run.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace corvane::url::test {

// The file's path under the conformance data directory, e.g. "url/resources/urltestdata.json".
std::string wpt_path(const std::string& relative);

// Parses a WPT JSON file. Some inputs hold lone UTF-16 surrogate escapes, which a JavaScript
// runner turns into U+FFFD and which nlohmann::json refuses; they are replaced before parsing.
// Answers a null value (and reports a test failure) when the file cannot be read or parsed.
nlohmann::json load_wpt_json(const std::string& relative);

// Replaces each `\uD800`-`\uDFFF` escape that is not half of a valid pair with `\uFFFD`.
std::string replace_lone_surrogate_escapes(const std::string& text);

}
