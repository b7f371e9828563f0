// Access end to end: every command of the compiled-in manifests, called from the main window's
// page (an allowed origin) and from a page of a foreign origin, on both roads. Exactly the
// granted commands get past the access check (they may still fail on their arguments); every
// other call gets the refusal text. Frames inside the page, of its own origin or another, have no
// bridge and get no answer. Calls with a wrong invoke key are covered by bridge_roads_test.cpp.
#include "context/generated_context.hpp"
#include "context/manifests.hpp"
#include "tests/e2e/e2e_pages.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::test {
namespace {

    using testing::Contains;

    // The grant of this program: the core default sets and the notification default set.
    // Families granted whole are named by an empty list.
    std::set<std::string> granted_commands(const std::vector<std::string>& all)
    {
        std::map<std::string, std::vector<std::string>> const partly {
            { "app",
                { "bundle_type", "identifier", "name", "register_listener", "remove_listener",
                    "supports_multiple_windows", "corvane_version", "version" } },
            { "event", { "emit", "emit_to", "listen", "unlisten" } },
            { "image", { "from_bytes", "from_path", "new", "rgba", "size" } },
            { "resources", { "close" } },
            { "webview", { "get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size" } },
            { "window",
                { "activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
                    "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
                    "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
                    "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
                    "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme",
                    "title" } },
        };
        std::set<std::string> const whole { "menu", "notification", "path", "tray" };
        std::set<std::string> granted;
        for (auto const& [plugin, commands] : partly) {
            for (auto const& command : commands)
                granted.insert("plugin:" + plugin + "|" + command);
        }
        for (auto const& key : all) {
            auto const plugin = key.substr(7, key.find('|') - 7);
            if (whole.contains(plugin))
                granted.insert(key);
        }
        return granted;
    }

    // "plugin:<plugin>|<command>" for every command of every manifest: each command has its
    // allow permission.
    std::vector<std::string> manifest_commands()
    {
        std::vector<std::string> keys;
        for (auto const& [manifest, contents] : qdx::make_manifests()) {
            std::string_view plugin = manifest;
            if (plugin.starts_with("core:"))
                plugin.remove_prefix(5);
            for (auto const& [identifier, permission] : contents.permissions) {
                if (identifier.starts_with("allow-")) {
                    for (auto const& command : permission.commands.allow)
                        keys.push_back(fmt::format("plugin:{}|{}", plugin, command));
                }
            }
        }
        return keys;
    }

    Json refused(std::string_view name)
    {
        return Json { { "error", fmt::format("Command {} not allowed by ACL", name) } };
    }

    std::string query_of(const std::vector<std::string>& commands)
    {
        std::string query;
        for (auto const& command : commands) {
            std::ostringstream encoded;
            for (unsigned char const c : command) {
                if (std::isalnum(c) || c == '_' || c == '-')
                    encoded << c;
                else
                    encoded << fmt::format("%{:02X}", c);
            }
            query += (query.empty() ? "?cmd=" : "&cmd=") + encoded.str();
        }
        return query;
    }

    // Names next to the manifests' keys: letter case, bars and prefixes that no grant has, the
    // application's own commands (none), and the channel fetch, which the access check never refuses.
    struct Extra {
        std::string cmd;
        Json local;
        Json remote;
    };
    std::vector<Extra> extra_calls()
    {
        return {
            { "plugin:app|Name", refused("plugin:app|Name"), refused("plugin:app|Name") },
            { "plugin:APP|name", refused("plugin:APP|name"), refused("plugin:APP|name") },
            { "plugin:app", refused("plugin:app"), refused("plugin:app") },
            { "plugin:app|name|more", refused("plugin:app|name|more"), refused("plugin:app|name|more") },
            { "plugin:no_such_plugin|name", refused("plugin:no_such_plugin|name"),
                refused("plugin:no_such_plugin|name") },
            { "name", Json { { "error", "Command name not found" } }, refused("name") },
            { "plugin:__CORVANE_CHANNEL__|fetch", Json { { "error", "missing channel id header" } },
                Json { { "error", "missing channel id header" } } },
        };
    }

    enum class Origin { Allowed, Foreign };

    TEST(Access, ExactlyTheGrantedCommandsPassAndOnlyFromTheAllowedOrigin)
    {
        auto const commands = manifest_commands();
        auto const granted = granted_commands(commands);
        // The premise: the grant's size, and every granted command is a command of the manifests.
        ASSERT_EQ(commands.size(), 184u);
        ASSERT_EQ(granted.size(), 108u);
        for (auto const& command : granted)
            ASSERT_THAT(commands, Contains(command));

        auto const extras = extra_calls();
        auto all = commands;
        for (auto const& extra : extras)
            all.push_back(extra.cmd);
        auto const query = query_of(all);

        LoopbackServer local(pages_on_both_roads());
        LoopbackServer foreign(pages_on_both_roads());
        ASSERT_TRUE(local.ready());
        ASSERT_TRUE(foreign.ready());
        for (auto const origin : { Origin::Allowed, Origin::Foreign }) {
            for (auto const road : { PageRoad::Scheme, PageRoad::Message }) {
                SCOPED_TRACE(fmt::format(
                    "{} origin, {} road", origin == Origin::Allowed ? "allowed" : "foreign", road_name(road)));
                auto const page = page_path(road, "access_calls.html") + query;
                auto const outcome = origin == Origin::Allowed
                    ? run_e2e_app({ .app_url = local.url(page), .deadline = std::chrono::seconds(120) })
                    : run_e2e_app({ .app_url = local.url("/"),
                        .window_url = foreign.url(page + "&relay=" + local.url("/relay.html")),
                        .deadline = std::chrono::seconds(120) });
                ASSERT_TRUE(page_reported(outcome));
                auto const result = json_member(*outcome.report, { "result" });
                EXPECT_EQ(result["origin"], Json(origin == Origin::Allowed ? local.origin() : foreign.origin()));

                auto const& calls = result["calls"];
                ASSERT_TRUE(calls.is_array());
                ASSERT_EQ(calls.size(), all.size());
                std::size_t passed = 0;
                for (std::size_t i = 0; i < all.size(); ++i) {
                    auto const& name = all[i];
                    auto const& outcome_of_call = calls[i]["outcome"];
                    ASSERT_EQ(calls[i]["cmd"], Json(name));
                    if (i >= commands.size()) {
                        auto const& extra = extras[i - commands.size()];
                        EXPECT_EQ(outcome_of_call, origin == Origin::Allowed ? extra.local : extra.remote) << name;
                    } else if (origin == Origin::Allowed && granted.contains(name)) {
                        // Past the check: answered, by the command or by a missing plugin.
                        EXPECT_TRUE(outcome_of_call.contains("ok") || outcome_of_call.contains("error")) << name;
                        EXPECT_NE(outcome_of_call, refused(name)) << name;
                        if (name.starts_with("plugin:tray|")) {
                            EXPECT_EQ(outcome_of_call, (Json { { "error", "plugin tray not found" } })) << name;
                        }
                        ++passed;
                    } else {
                        EXPECT_EQ(outcome_of_call, refused(name)) << name;
                    }
                }
                EXPECT_EQ(passed, origin == Origin::Allowed ? granted.size() : 0u);
            }
        }
    }

    // The remote patterns the program grants, by variant: the production gateway in every build;
    // the development server and its address on the local network only in a development build.
    // The page-level checks above run against whichever of these the build compiled in.
    TEST(Access, TheDevelopmentPatternsAreGrantedOnlyInADevelopmentBuild)
    {
        auto const context = qdx::make_context();
        std::vector<std::string> patterns;
        for (auto const& entry : context.runtime_authority.allowed_commands().at("plugin:app|version")) {
            if (auto const* pattern = entry.context.remote_url())
                patterns.push_back(pattern->text());
        }
        auto const gateway = url::Url::parse(qdx::gateway_url());
        ASSERT_TRUE(gateway);
        std::vector<std::string> expected { gateway->origin() + "/*" };
        if (qdx::development_build()) {
            expected.push_back("http://localhost:3000/*");
            expected.push_back("http://192.168.*:3000/*");
        }
        EXPECT_EQ(patterns, expected);
    }

    // The dispatcher's line for a call with a wrong key.
    constexpr std::string_view wrong_key_line = "invalid or missing __CORVANE_INVOKE_KEY__";

    TEST(Access, FramesOfEitherOriginHaveNoBridgeAndGetNoAnswer)
    {
        LoopbackServer local(pages_on_both_roads());
        LoopbackServer foreign(pages_on_both_roads());
        ASSERT_TRUE(local.ready());
        ASSERT_TRUE(foreign.ready());
        auto const outcome = run_e2e_app({
            .app_url = local.url("/access_frames.html?foreign=" + foreign.origin()),
            .deadline = std::chrono::seconds(60),
            .capture_standard_error = true,
        });
        ASSERT_TRUE(page_reported(outcome));
        auto const result = json_member(*outcome.report, { "result" });
        EXPECT_EQ(result["genuine"], (Json { { "ok", "0.1.5" } }));

        for (auto const* frame : { "sameOrigin", "crossOrigin" }) {
            SCOPED_TRACE(frame);
            auto const seen = json_member(result, { "frames", frame });
            EXPECT_EQ(seen["origin"], Json(std::string(frame) == "sameOrigin" ? local.origin() : foreign.origin()));
            // The bridge scripts run in the top document only.
            EXPECT_EQ(seen["internals"], Json("undefined"));
            EXPECT_EQ(seen["isCorvane"], Json("undefined"));
            // The web view's postMessage is there in every frame, but only a call with the key is
            // ever answered, and the key never reaches a frame.
            EXPECT_EQ(seen["posted"], Json(true));
            auto const fetch = seen["fetch"].is_string() ? seen["fetch"].get<std::string>() : seen["fetch"].dump();
            EXPECT_TRUE(fetch == "pending" || fetch.starts_with("failed")) << fetch;
        }
        // A foreign frame cannot reach into the page for its bridge either.
        EXPECT_EQ(json_member(result, { "frames", "crossOrigin", "parentInternals" }), Json("SecurityError"));

        // Both frames' calls reached the dispatcher on both roads and were dropped there.
        std::size_t dropped = 0;
        std::istringstream lines(outcome.standard_error);
        for (std::string line; std::getline(lines, line);)
            dropped += line.find(wrong_key_line) != std::string::npos ? 1 : 0;
        EXPECT_EQ(dropped, 4u) << outcome.standard_error;
    }

}
}
