// Reads the web-platform-tests JSON files that the URL conformance tests run.
#include "wpt_data.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace corvane::url::test {

namespace {

    // The value of the four hex digits at `pos`, or -1.
    long hex4(const std::string& text, std::size_t pos)
    {
        if (pos + 4 > text.size())
            return -1;
        long value = 0;
        for (std::size_t i = pos; i < pos + 4; ++i) {
            const char c = text[i];
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit < 0)
                return -1;
            value = value * 16 + digit;
        }
        return value;
    }

}

std::string wpt_path(const std::string& relative) { return std::string(QDX_CONFORMANCE_DIR) + "/" + relative; }

std::string replace_lone_surrogate_escapes(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out.push_back(text[i++]);
            continue;
        }
        if (text[i + 1] != 'u') {
            // Any other escape, including an escaped backslash that precedes a literal 'u'.
            out.append(text, i, 2);
            i += 2;
            continue;
        }
        const long unit = hex4(text, i + 2);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 11 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u') {
            const long low = hex4(text, i + 8);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                out.append(text, i, 12);
                i += 12;
                continue;
            }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            out += "\\uFFFD";
            i += 6;
            continue;
        }
        out.append(text, i, 2);
        i += 2;
    }
    return out;
}

nlohmann::json load_wpt_json(const std::string& relative)
{
    const std::string path = wpt_path(relative);
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        ADD_FAILURE() << "cannot read " << path;
        return nullptr;
    }
    std::ostringstream text;
    text << file.rdbuf();
    try {
        return nlohmann::json::parse(replace_lone_surrogate_escapes(text.str()));
    } catch (const nlohmann::json::exception& error) {
        ADD_FAILURE() << "cannot parse " << path << ": " << error.what();
        return nullptr;
    }
}

}
