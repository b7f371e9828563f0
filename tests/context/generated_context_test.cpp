// The compiled-in context: configuration values, package information, icon and manifests.
#include "context/default_window_icon.hpp"
#include "context/generated_context.hpp"
#include "context/manifests.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>

namespace qdx {
namespace {

    using corvane::Json;

    class CompiledContext : public ::testing::Test {
    protected:
        // One Context is built for the suite and only read by its tests. TearDownTestSuite frees
        // it.
        static void SetUpTestSuite() { context = new corvane::Context(make_context()); }
        static void TearDownTestSuite()
        {
            delete context;
            context = nullptr;
        }

        static corvane::Context* context;
    };

    corvane::Context* CompiledContext::context = nullptr;

    TEST(NavigationOrigins, AreHttpsOriginsAndNothingMore)
    {
        // Origins are separated by whitespace, and leading, trailing and repeated spaces are
        // ignored. An explicit port such as 8443 stays part of the origin.
        const auto read = parse_navigation_origins(" https://login.example  https://id.example:8443 ");
        ASSERT_TRUE(read);
        ASSERT_EQ(read->size(), 2u);
        EXPECT_EQ((*read)[0].origin(), "https://login.example");
        EXPECT_EQ((*read)[1].origin(), "https://id.example:8443");
        // An empty text is a success with no origins, not a failure.
        EXPECT_TRUE(parse_navigation_origins("")->empty());

        // Each rejected text breaks one rule: a non-https scheme, a path, a query, user info, no
        // scheme at all, or a data URL.
        for (const auto text : { "http://login.example", "https://login.example/path", "https://login.example/?a",
                 "https://user@login.example", "login.example", "data:text/html,x" }) {
            SCOPED_TRACE(text);
            EXPECT_FALSE(parse_navigation_origins(text));
        }
    }

    TEST_F(CompiledContext, ConfigurationValues)
    {
        const auto& config = context->config;
        EXPECT_EQ(config.product_name, "QDX Desktop");
        EXPECT_EQ(config.version, "0.1.5");
        EXPECT_EQ(config.identifier, "org.qadrix.desktop");
        EXPECT_FALSE(config.app.security.freeze_prototype);
        EXPECT_FALSE(config.app.security.csp);
        // No other site is shown in the window unless the build names one.
        EXPECT_TRUE(config.app.security.navigation_origins.empty());

        ASSERT_EQ(config.app.windows.size(), 1u);
        const auto& main = config.app.windows.front();
        EXPECT_EQ(main.title, "QDX WA Gateway");
        ASSERT_TRUE(main.user_agent);
        // The length is checked on its own so that a size mismatch is reported apart from the full
        // text comparison.
        EXPECT_EQ(main.user_agent->size(), 117u);
        EXPECT_EQ(*main.user_agent,
            "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/120.0.0.0 Safari/537.36");
        // Everything else is the default window.
        auto expected = corvane::WindowConfig();
        expected.title = main.title;
        expected.user_agent = main.user_agent;
        EXPECT_EQ(main, expected);

        ASSERT_TRUE(config.build.dev_url);
        // Both sides go through href, so the comparison does not depend on how the configured text
        // was written.
        EXPECT_EQ(config.build.dev_url->href(), corvane::url::Url::parse(dev_url())->href());
        ASSERT_TRUE(config.build.frontend_dist && config.build.frontend_dist->url());
        // A development build loads the development server page and a release loads the gateway
        // page. Both must have the path /login.
        const auto page = development_build() ? dev_url() : gateway_url();
        EXPECT_EQ(config.build.frontend_dist->url()->href(), corvane::url::Url::parse(page)->href());
        EXPECT_EQ(config.build.frontend_dist->url()->pathname(), "/login");

        EXPECT_EQ(config.bundle.icon,
            (std::vector<std::string> {
                "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico" }));

        // Only deep-link is configured. An unconfigured plugin's configuration comes back as JSON
        // null rather than a failure.
        EXPECT_EQ(Json(config.plugins).dump(), R"({"deep-link":{"schemes":["qdx"]}})");
        EXPECT_EQ(config.plugin_config("deep-link").dump(), R"({"schemes":["qdx"]})");
        EXPECT_TRUE(config.plugin_config("notification").is_null());
    }

    TEST_F(CompiledContext, PackageInfoAndPattern)
    {
        const auto& package = context->package_info;
        EXPECT_EQ(package.name, "QDX Desktop");
        EXPECT_EQ(package.version, (corvane::SemVer { 0, 1, 5, "", "" }));
        EXPECT_EQ(package.authors, "you");
        EXPECT_EQ(package.description, "A Corvane App");
        EXPECT_EQ(package.internal_name, "app");
        EXPECT_EQ(context->pattern, corvane::Pattern::Brownfield);
        EXPECT_FALSE(context->plugin_global_api_scripts);
        EXPECT_FALSE(context->assets.get("index.html"));
        EXPECT_FALSE(context->runtime_authority.has_app_manifest());
    }

    TEST_F(CompiledContext, DefaultWindowIconIsA32PixelSquareWithALetter)
    {
        const auto& icon = context->default_window_icon;
        EXPECT_EQ(icon.width, 32u);
        EXPECT_EQ(icon.height, 32u);
        // 32 x 32 pixels at 4 bytes each (RGBA) gives 4096 bytes.
        ASSERT_EQ(icon.rgba.size(), 4096u);
        // Returns a pointer to the pixel's first byte, with rows 32 pixels wide and index 3 being
        // alpha. Pixel (16, 2) starts at byte (2 * 32 + 16) * 4 = 320.
        const auto pixel = [&](std::size_t x, std::size_t y) { return &icon.rgba[(y * 32 + x) * 4]; };
        // Rounded corners are transparent; the edge midpoints are opaque teal.
        EXPECT_EQ(pixel(0, 0)[3], 0);
        EXPECT_EQ(pixel(31, 31)[3], 0);
        EXPECT_EQ(pixel(16, 2)[3], 255);
        // Red below green tells the teal fill apart from white.
        EXPECT_LT(pixel(16, 2)[0], pixel(16, 2)[1]);
        // The letter: the ring's top is white, its hollow centre teal.
        EXPECT_EQ(pixel(16, 6)[0], 255);
        EXPECT_LT(pixel(16, 15)[0], 0x40);

        // draw_app_icon takes the side length and returns side * side * 4 bytes.
        EXPECT_EQ(draw_app_icon(128).size(), 128u * 128u * 4u);
        EXPECT_EQ(draw_app_icon(256).size(), 256u * 256u * 4u);
    }

    TEST(Manifests, HoldTwoPermissionsPerCommandAndOneDefaultSetEach)
    {
        const auto manifests = make_manifests();
        std::vector<std::string> keys;
        std::size_t permissions = 0;
        std::size_t default_sets = 0;
        std::set<std::string> commands;
        for (const auto& [key, manifest] : manifests) {
            keys.push_back(key);
            permissions += manifest.permissions.size();
            default_sets += manifest.default_permission ? 1 : 0;
            EXPECT_TRUE(manifest.permission_sets.empty());
            for (const auto& [identifier, permission] : manifest.permissions) {
                SCOPED_TRACE(key + ":" + identifier);
                EXPECT_EQ(permission.identifier, identifier);
                EXPECT_FALSE(permission.description || permission.scope || permission.platforms);
                // An allow- identifier must list its command only under allow, and any other
                // identifier only under deny.
                const auto& list
                    = identifier.starts_with("allow-") ? permission.commands.allow : permission.commands.deny;
                const auto& other
                    = identifier.starts_with("allow-") ? permission.commands.deny : permission.commands.allow;
                ASSERT_EQ(list.size(), 1u);
                EXPECT_TRUE(other.empty());
                auto kebab = list.front();
                std::replace(kebab.begin(), kebab.end(), '_', '-');
                // The identifier after its first hyphen must equal the command with underscores
                // turned into hyphens. For example, allow-set-as-app-menu gives set-as-app-menu
                // for set_as_app_menu.
                EXPECT_EQ(identifier.substr(identifier.find('-') + 1), kebab);
                // Keys here drop the plugin: prefix. The set counts each command once, although
                // both its allow and its deny permission add it.
                commands.insert(std::string(plugin_of_manifest(key)) + "|" + list.front());
            }
        }
        EXPECT_EQ(keys,
            (std::vector<std::string> { "core", "core:app", "core:event", "core:image", "core:menu", "core:path",
                "core:resources", "core:tray", "core:webview", "core:window", "deep-link", "log", "notification" }));
        // 368 permissions is 2 * 184 commands, one allow and one deny each.
        EXPECT_EQ(permissions, 368u);
        // Every one of the 13 manifests has a default set.
        EXPECT_EQ(default_sets, 13u);
        EXPECT_EQ(commands.size(), 184u);

        const auto& menu = manifests.at("core:menu");
        EXPECT_EQ(menu.permissions.at("allow-set-as-app-menu").commands.allow,
            std::vector<std::string> { "set_as_app_menu" });
        EXPECT_EQ(menu.default_permission->permissions.size(), 22u);
        EXPECT_EQ(manifests.at("core:window").default_permission->permissions.size(), 28u);
        // 156 permissions is 2 * 78 window commands, of which the default set names 28.
        EXPECT_EQ(manifests.at("core:window").permissions.size(), 156u);
        EXPECT_EQ(manifests.at("deep-link").default_permission->permissions,
            std::vector<std::string> { "allow-get-current" });
        // core has no permissions of its own. Its default set only refers to other manifests'
        // sets, starting with core:path:default.
        EXPECT_TRUE(manifests.at("core").permissions.empty());
        EXPECT_EQ(manifests.at("core").default_permission->permissions.front(), "core:path:default");
        EXPECT_EQ(manifests.at("core").default_permission->identifier, "default");
    }

}
}
