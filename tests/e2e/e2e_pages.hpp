// The pages of tests/e2e/pages/ as the loopback server (loopback/) serves them, and the checks the
// end-to-end tests share. Every page is served twice: at "/<file>" with no content policy, so its
// calls go over the ipc scheme, and at "/message/<file>" with "connect-src 'self'", which refuses
// the fetch to ipc:// and so sends the page's calls over window.ipc.postMessage. Same origin
// either way, so the page is local in both.
#pragma once

#include "base/json.hpp"
#include "loopback/loopback_server.hpp"
#include "tests/e2e/e2e_app.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::test {

using LoopbackServer = qdx::loopback::Server;
using Page = qdx::loopback::Response;

enum class PageRoad { Scheme, Message };

inline std::string_view road_name(PageRoad road) { return road == PageRoad::Scheme ? "scheme" : "message"; }

// The path of a page file on the given road.
inline std::string page_path(PageRoad road, std::string_view file)
{
    return std::string(road == PageRoad::Scheme ? "/" : "/message/") + std::string(file);
}

inline std::map<std::string, Page> pages_on_both_roads()
{
    std::map<std::string, Page> pages;
    for (auto const& entry : std::filesystem::directory_iterator(QDX_E2E_PAGES_DIR)) {
        std::ifstream file(entry.path(), std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        Page page(text.str());
        if (entry.path().extension() == ".js")
            page.content_type = "text/javascript; charset=utf-8";
        auto const name = entry.path().filename().string();
        pages.emplace(page_path(PageRoad::Scheme, name), page);
        // The fetch to ipc:// is cross-origin, so 'self' refuses it while the page itself still loads.
        page.headers.emplace_back("Content-Security-Policy", "connect-src 'self'");
        pages.emplace(page_path(PageRoad::Message, name), std::move(page));
    }
    return pages;
}

// The member at `path` inside `json`, or null when any step is missing.
inline Json json_member(const Json& json, std::initializer_list<std::string_view> path)
{
    const Json* current = &json;
    for (auto const key : path) {
        if (!current->is_object())
            return Json();
        auto const found = current->find(key);
        if (found == current->end())
            return Json();
        current = &*found;
    }
    return *current;
}

// The commands the page sent over the message road, in order.
inline std::vector<std::string> posted_command_names(const PageTraffic& traffic)
{
    std::vector<std::string> commands;
    for (auto const& text : traffic.posted_messages) {
        auto const cmd = json_member(Json::parse(text, nullptr, false), { "cmd" });
        commands.push_back(cmd.is_string() ? cmd.get<std::string>() : "(not a call: " + text.substr(0, 200) + ")");
    }
    return commands;
}

// Whether the page reported in time, with the start of the traffic when it did not.
inline testing::AssertionResult page_reported(const E2eOutcome& outcome)
{
    if (!outcome.failure.empty())
        return testing::AssertionFailure() << "the application did not run: " << outcome.failure;
    if (outcome.report && !json_member(*outcome.report, { "result", "exception" }).is_null())
        return testing::AssertionFailure() << "the page threw: " << outcome.report->dump();
    if (outcome.report && !outcome.timed_out)
        return testing::AssertionSuccess();
    constexpr std::size_t shown = 20;
    auto failure = testing::AssertionFailure() << (outcome.timed_out ? "no report before the deadline" : "no report");
    failure << "; ipc scheme requests (" << outcome.traffic.scheme_requests.size() << "):";
    for (std::size_t i = 0; i < std::min(shown, outcome.traffic.scheme_requests.size()); ++i)
        failure << " [" << outcome.traffic.scheme_requests[i] << "]";
    failure << "; posted messages (" << outcome.traffic.posted_messages.size() << "):";
    for (std::size_t i = 0; i < std::min(shown, outcome.traffic.posted_messages.size()); ++i)
        failure << " [" << outcome.traffic.posted_messages[i].substr(0, 200) << "]";
    return failure;
}

}
