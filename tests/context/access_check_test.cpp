// The compiled-in grants as the access check sees them: the resolved table's shape, and a walk
// over every command of every manifest from every kind of caller.
#include "context/generated_context.hpp"
#include "context/grants.hpp"
#include "context/manifests.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <set>

namespace qdx {
namespace {

    using corvane::ipc::CallOrigin;
    using corvane::ipc::ResolvedCommand;

    // The granted commands, written out independently of the manifests.
    std::set<std::string> granted_keys()
    {
        // Each entry pairs a plugin with its granted command names. The counts 8 + 4 + 5 + 22 + 16
        // + 8 + 1 + 12 + 4 + 28 add up to the 108 keys the table test expects.
        const std::pair<std::string_view, std::vector<std::string_view>> by_plugin[] = {
            { "app",
                { "bundle_type", "identifier", "name", "register_listener", "remove_listener",
                    "supports_multiple_windows", "corvane_version", "version" } },
            { "event", { "emit", "emit_to", "listen", "unlisten" } },
            { "image", { "from_bytes", "from_path", "new", "rgba", "size" } },
            { "menu",
                { "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                    "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
                    "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked",
                    "set_enabled", "set_icon", "set_text", "text" } },
            { "notification",
                { "batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
                    "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
                    "register_action_types", "register_listener", "remove_active", "request_permission", "show" } },
            { "path",
                { "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                    "resolve_directory" } },
            { "resources", { "close" } },
            { "tray",
                { "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
                    "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
                    "set_visible" } },
            { "webview", { "get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size" } },
            { "window",
                { "activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
                    "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
                    "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
                    "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
                    "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme",
                    "title" } },
        };
        std::set<std::string> keys;
        for (const auto& [plugin, commands] : by_plugin) {
            // Keys take the form plugin:<plugin>|<command>, for example plugin:window|title. This
            // is the same form the table's keys and the lookups use, and the set sorts and
            // deduplicates them.
            for (const auto command : commands)
                keys.insert(fmt::format("plugin:{}|{}", plugin, command));
        }
        return keys;
    }

    corvane::url::Url parse_url(std::string_view text)
    {
        auto url = corvane::url::Url::parse(text);
        // An unparsable text records a test failure, but a default Url is still returned so the
        // calling test can go on and report its own expectations.
        EXPECT_TRUE(url) << text;
        return url ? *url : corvane::url::Url();
    }

    // The production gateway's origin, e.g. "https://gateway.qadrix.org".
    std::string gateway_origin()
    {
        const auto url = parse_url(gateway_url());
        return url.scheme() + "://" + url.host();
    }

    // The remote patterns each variant grants, in order. A release grants the production gateway
    // alone; the development server and its address on the local network are granted only in a
    // development build, since in a release anything listening there would be granted.
    std::vector<std::string> granted_patterns()
    {
        // The production pattern comes first, so it is entry 1 after the local entry 0 in each
        // allowed-command row. The development patterns follow as entries 2 and 3, and the caller
        // table below relies on those indices.
        std::vector<std::string> patterns { gateway_origin() + "/*" };
        if (development_build()) {
            patterns.push_back("http://localhost:3000/*");
            patterns.push_back("http://192.168.*:3000/*");
        }
        return patterns;
    }

    class CompiledGrants : public ::testing::Test {
    protected:
        // One Context is built for the whole suite and shared by its tests, which only read it
        // through authority(). TearDownTestSuite frees it and resets the pointer.
        static void SetUpTestSuite() { context = new corvane::Context(make_context()); }
        static void TearDownTestSuite()
        {
            delete context;
            context = nullptr;
        }

        static const corvane::ipc::RuntimeAuthority& authority() { return context->runtime_authority; }

        static corvane::Context* context;
    };

    corvane::Context* CompiledGrants::context = nullptr;

    TEST(RemoteOrigins, AreDerivedFromTheConfiguredUrls)
    {
        const auto origins = remote_origins("https://gateway.example/login", "http://localhost:3000/login");
        ASSERT_TRUE(origins);
        EXPECT_EQ(origins->production, "https://gateway.example/*");
        EXPECT_EQ(origins->development, "http://localhost:3000/*");
        EXPECT_EQ(origins->lan, "http://192.168.*:3000/*");

        // An explicit production port such as 8443 is kept. A development URL without a port gives
        // a LAN pattern without one.
        const auto default_port = remote_origins("https://gateway.example:8443/", "http://dev.example/");
        ASSERT_TRUE(default_port);
        EXPECT_EQ(default_port->production, "https://gateway.example:8443/*");
        EXPECT_EQ(default_port->lan, "http://192.168.*/*");

        // An unparsable production URL makes the whole result a failure.
        EXPECT_FALSE(remote_origins("not a url", "http://localhost:3000/"));
    }

    TEST(ApplicationGrant, NamesTheDevelopmentPatternsOnlyForADevelopmentBuild)
    {
        const auto origins = remote_origins("https://gateway.example/login", "http://localhost:3000/login");
        ASSERT_TRUE(origins);
        using Urls = std::vector<std::string>;
        // Whole vectors are compared, so both the members and their order are fixed: production,
        // then development server, then LAN.
        EXPECT_EQ(application_grant(*origins, Variant::Production).remote_urls, Urls { "https://gateway.example/*" });
        EXPECT_EQ(application_grant(*origins, Variant::Development).remote_urls,
            (Urls { "https://gateway.example/*", "http://localhost:3000/*", "http://192.168.*:3000/*" }));
    }

    TEST(ResolveGrants, UnknownPermissionsAreErrors)
    {
        const auto manifests = make_manifests();
        // Covers a command no manifest has, a manifest that does not exist, and an identifier
        // without its plugin prefix. Each must fail the whole resolution.
        for (const auto identifier : { "core:window:allow-fly", "nonexistent:default", "allow-title" }) {
            SCOPED_TRACE(identifier);
            EXPECT_FALSE(resolve_grants(manifests,
                { Grant { .permissions = { identifier }, .windows = { "main" }, .local = true, .remote_urls = {} } }));
        }
        // A grant may mix allow and deny permissions. allow-title adds one allowed key and
        // deny-close one denied key, and the deny adds nothing to the allowed set.
        const auto one = resolve_grants(manifests,
            { Grant { .permissions = { "core:window:allow-title", "core:window:deny-close" },
                .windows = { "main" },
                .local = true,
                .remote_urls = {} } });
        ASSERT_TRUE(one);
        EXPECT_EQ(one->allowed_commands.size(), 1u);
        EXPECT_TRUE(one->allowed_commands.contains("plugin:window|title"));
        EXPECT_TRUE(one->denied_commands.contains("plugin:window|close"));
    }

    TEST_F(CompiledGrants, TableHoldsTheGrantedKeysWithAnEntryPerContext)
    {
        const auto remote_texts = granted_patterns();
        // One remote pattern in a release and three in a development build, as granted_patterns
        // lists them.
        ASSERT_EQ(remote_texts.size(), development_build() ? 3u : 1u);

        const auto& allowed = authority().allowed_commands();
        std::set<std::string> keys;
        std::string previous;
        for (const auto& [key, entries] : allowed) {
            SCOPED_TRACE(key);
            // Byte-wise order of the keys.
            EXPECT_LT(previous, key);
            previous = key;
            keys.insert(key);
            // Each key has one entry for the local context plus one per remote pattern, in the
            // order granted_patterns gives.
            ASSERT_EQ(entries.size(), 1 + remote_texts.size());
            EXPECT_TRUE(entries[0].context.is_local());
            for (std::size_t i = 0; i < entries.size(); ++i) {
                if (i > 0) {
                    ASSERT_NE(entries[i].context.remote_url(), nullptr);
                    EXPECT_EQ(entries[i].context.remote_url()->text(), remote_texts[i - 1]);
                }
                // Every entry is limited to the window main, names no webview and carries no
                // scope.
                ASSERT_EQ(entries[i].windows.size(), 1u);
                EXPECT_EQ(entries[i].windows.front().text(), "main");
                EXPECT_TRUE(entries[i].webviews.empty());
                EXPECT_FALSE(entries[i].scope_id);
            }
        }
        // The count and the set comparison together catch a command added to or dropped from the
        // grants.
        EXPECT_EQ(keys.size(), 108u);
        EXPECT_EQ(keys, granted_keys());
        // Nothing is denied and no scopes exist, so an allowed entry is the whole answer for a
        // key.
        EXPECT_TRUE(authority().denied_commands().empty());
        EXPECT_TRUE(authority().scope_manager().command_scopes().empty());
        EXPECT_TRUE(authority().scope_manager().global_scopes().empty());
    }

    // Every command of every manifest, from every kind of caller: exactly the granted keys pass,
    // and only for the window `main`, locally or from one of the granted remote origins.
    TEST_F(CompiledGrants, EveryCommandFromEveryCaller)
    {
        // Each caller fixes a window, an origin and the index of the allowed-command entry it must
        // resolve to.
        struct Caller {
            std::string name;
            std::string window;
            CallOrigin origin;
            // Which entry must match, or none when the caller has no grant at all.
            std::optional<std::size_t> entry;
        };
        std::vector<Caller> callers;
        callers.push_back({ "local, main", "main", CallOrigin::local(), 0 });
        callers.push_back(
            { "gateway page", "main", CallOrigin::remote(parse_url(gateway_origin() + "/login?x=1#top")), 1 });
        // Granted in a development build only.
        const auto in_development = [](std::size_t entry) {
            // In a release build these callers must be refused, so their expected entry is
            // nothing.
            return development_build() ? std::optional<std::size_t>(entry) : std::nullopt;
        };
        callers.push_back({ "development server", "main", CallOrigin::remote(parse_url("http://localhost:3000/login")),
            in_development(2) });
        callers.push_back({ "development server on the LAN", "main",
            CallOrigin::remote(parse_url("http://192.168.10.20:3000/login")), in_development(3) });
        callers.push_back(
            { "another origin", "main", CallOrigin::remote(parse_url("https://elsewhere.example/")), {} });
        callers.push_back({ "a name posing as a LAN address", "main",
            CallOrigin::remote(parse_url("http://192.168.evil.example:3000/")), {} });
        // The LAN pattern fixes port 3000, so port 3001 on the same address is refused.
        callers.push_back(
            { "LAN address, other port", "main", CallOrigin::remote(parse_url("http://192.168.10.20:3001/")), {} });
        // The development patterns name http, so the same host and port over https is refused.
        callers.push_back(
            { "development server over https", "main", CallOrigin::remote(parse_url("https://localhost:3000/")), {} });
        // Grants are limited to the window main, so the same origins calling from the window
        // settings are refused.
        callers.push_back({ "local, another window", "settings", CallOrigin::local(), {} });
        callers.push_back({ "gateway page, another window", "settings",
            CallOrigin::remote(parse_url(gateway_origin() + "/login")), {} });

        const auto granted = granted_keys();
        std::size_t walked = 0;
        for (const auto& [manifest_key, manifest] : make_manifests()) {
            for (const auto& [identifier, permission] : manifest.permissions) {
                // Deny permissions have an empty allow list and are skipped. Each allow permission
                // lists one command, so walked counts commands.
                if (permission.commands.allow.empty())
                    continue;
                ++walked;
                // Only the first allowed command is used, since the manifests test shows that each
                // allow permission lists exactly one.
                const auto key
                    = fmt::format("plugin:{}|{}", plugin_of_manifest(manifest_key), permission.commands.allow.front());
                const bool is_granted = granted.contains(key);
                for (const auto& caller : callers) {
                    SCOPED_TRACE(key + " from " + caller.name);
                    const auto entries = authority().resolve_access(key, caller.window, "main", caller.origin);
                    // A refusal is expected when the command is not granted or the caller has no
                    // matching entry. Otherwise exactly one entry must come back.
                    if (!is_granted || !caller.entry) {
                        EXPECT_FALSE(entries);
                        continue;
                    }
                    ASSERT_TRUE(entries);
                    ASSERT_EQ(entries->size(), 1u);
                    // Only the context is compared. The caller's index picks the local entry or
                    // the remote pattern its origin should match.
                    const auto& expected = authority().allowed_commands().at(key)[*caller.entry];
                    EXPECT_EQ(entries->front().context, expected.context);
                }
            }
        }
        // 184 is the number of distinct commands over all manifests, the same figure the manifests
        // test counts.
        EXPECT_EQ(walked, 184u);
    }

    TEST_F(CompiledGrants, NotableRefusalsAndOrigins)
    {
        const auto local = CallOrigin::local();
        const auto check = [&](std::string_view command, const CallOrigin& origin) {
            // Only whether an access was found is checked, not which entry.
            return authority().find_access(command, "main", "main", origin).has_value();
        };
        // Permissions exist for these, but no grant includes them.
        EXPECT_FALSE(check("plugin:window|set_title", local));
        // Each of these keys has a permission in some manifest but is absent from granted_keys.
        EXPECT_FALSE(check("plugin:window|close", local));
        EXPECT_FALSE(check("plugin:deep-link|get_current", local));
        EXPECT_FALSE(check("plugin:log|log", local));
        // Key comparison is byte for byte.
        EXPECT_FALSE(check("plugin:window|Inner_size", local));
        EXPECT_FALSE(check("plugin:Window|inner_size", local));
        EXPECT_FALSE(check("plugin:window|inner_size ", local));
        // A key missing its |command part or its plugin: prefix never equals a granted key.
        EXPECT_FALSE(check("plugin:window", local));
        EXPECT_FALSE(check("inner_size", local));
        // Tray commands pass the check (no tray plugin is registered, which dispatch handles).
        EXPECT_TRUE(check("plugin:tray|set_title", local));
        // An Origin header has no path; it still matches the "/*" patterns.
        EXPECT_TRUE(check("plugin:window|inner_size", CallOrigin::remote(parse_url(gateway_origin()))));
        // A path-less development origin still matches its pattern, but only a development build
        // grants it.
        EXPECT_EQ(check("plugin:window|inner_size", CallOrigin::remote(parse_url("http://localhost:3000"))),
            development_build());
        EXPECT_EQ(check("plugin:window|inner_size", CallOrigin::remote(parse_url("http://192.168.1.2:3000"))),
            development_build());
    }

}
}
