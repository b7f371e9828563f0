// End-to-end tests of the menus: QDX Desktop as it starts for real on GTK under Xvfb, its page
// served by the test. Besides the program's plugins, the test-only plugin `e2e` (granted to
// local pages of the window `main`) lets the page read the titles of the window's GTK menu bar
// (`menu_titles`), have an item of it clicked (`activate_menu_item`), and report its results
// (`report`, which ends the loop).
#include "app/start.hpp"
#include "core/app_manager.hpp"
#include "core/builder.hpp"
#include "core/command_plugin.hpp"
#include "ipc/runtime_authority.hpp"
#include "runtime/gtk/gtk_platform.hpp"
#include "support/glob.hpp"
#include "tests/gui/loopback_server.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <stop_token>
#include <thread>

namespace corvane::test {
namespace {

    struct Outcome {
        std::optional<Json> report;
        std::string failure;
        bool timed_out { false };
    };

    struct Sink {
        std::mutex mutex;
        std::condition_variable_any arrived;
        std::optional<Json> report;
    };

    class MenuTestPlugin final : public CommandPlugin {
    public:
        MenuTestPlugin(runtime::gtk::GtkPlatform& platform, std::shared_ptr<Sink> sink)
            : CommandPlugin("e2e")
        {
            add_command("menu_titles", [this, &platform](ipc::Invoke& invoke) {
                Json titles = Json::array();
                for (auto const& title : platform.menu_bar_titles(main_window()))
                    titles.push_back(title);
                invoke.resolver.resolve(titles);
            });
            // A click on the item, as GTK delivers it: the item's "activate" signal.
            add_command("activate_menu_item", [this, &platform](ipc::Invoke& invoke) {
                auto path = arguments(invoke).required<std::vector<std::string>>("path");
                if (!path)
                    return invoke.resolver.invoke_error(path.error());
                invoke.resolver.resolve(Json(platform.activate_menu_bar_item(main_window(), *path)));
            });
            add_command("report", [this, sink = std::move(sink)](ipc::Invoke& invoke) {
                {
                    std::lock_guard const lock(sink->mutex);
                    if (!sink->report) {
                        auto const* json = invoke.message.payload.json();
                        sink->report = json ? *json : Json("a raw report body");
                    }
                }
                sink->arrived.notify_all();
                invoke.resolver.resolve(Json());
                (void)app().runtime().request_exit(0);
            });
        }

    private:
        runtime::WindowId main_window() const
        {
            auto const window = app().manager().window("main");
            return window ? window->dispatcher().id() : runtime::WindowId {};
        }
    };

    Result<Context> test_context(const std::string& app_url)
    {
        auto context = qdx::make_context_on_thread();
        auto url = url::Url::parse(app_url);
        if (!url)
            return fail(Error::invalid_url(url.error()));
        context.config.build.frontend_dist = FrontendDist { std::move(*url) };
        auto const& authority = context.runtime_authority;
        ipc::ResolvedAccess access {
            .allowed_commands = authority.allowed_commands(),
            .denied_commands = authority.denied_commands(),
            .command_scopes = authority.scope_manager().command_scopes(),
            .global_scopes = authority.scope_manager().global_scopes(),
        };
        auto main_window = support::GlobPattern::parse("main");
        if (!main_window)
            return fail(Error::runtime(main_window.error()));
        for (auto const* command : { "plugin:e2e|menu_titles", "plugin:e2e|activate_menu_item", "plugin:e2e|report" }) {
            access.allowed_commands[command].push_back(ipc::ResolvedCommand { .context = ipc::ExecutionContext::local(),
                .windows = { *main_window },
                .webviews = {},
                .scope_id = {} });
        }
        context.runtime_authority = ipc::RuntimeAuthority(authority.manifests(), std::move(access),
            authority.has_app_manifest() ? ipc::AppManifest::Declared : ipc::AppManifest::Absent);
        return context;
    }

    Outcome run_menu_app(const std::string& app_url, std::chrono::seconds deadline = std::chrono::seconds(60))
    {
        Outcome outcome;
        auto gtk = runtime::gtk::GtkPlatform::create();
        if (!gtk) {
            outcome.failure = "no display (run under xvfb-run): " + gtk.error().text();
            return outcome;
        }
        auto sink = std::make_shared<Sink>();
        auto builder = qdx::make_builder();
        builder.plugin(std::make_unique<MenuTestPlugin>(**gtk, sink));
        auto context = test_context(app_url);
        if (!context) {
            outcome.failure = context.error().text();
            return outcome;
        }
        auto app = std::move(builder).build(std::move(*context), **gtk);
        if (!app) {
            outcome.failure = app.error().text();
            return outcome;
        }
        bool timed_out = false;
        {
            std::jthread watchdog([&, handle = app->handle()](std::stop_token stop) {
                std::unique_lock lock(sink->mutex);
                if (sink->arrived.wait_for(lock, stop, deadline, [&] { return sink->report.has_value(); })
                    || stop.stop_requested())
                    return;
                timed_out = true;
                (void)handle.runtime().request_exit(1);
            });
            (void)app->run();
        }
        outcome.timed_out = timed_out;
        outcome.report = sink->report;
        return outcome;
    }

    std::map<std::string, Page> test_pages()
    {
        std::map<std::string, Page> pages;
        for (auto const& entry : std::filesystem::directory_iterator(QDX_E2E_PAGES_DIR)) {
            std::ifstream file(entry.path(), std::ios::binary);
            std::stringstream text;
            text << file.rdbuf();
            Page page(text.str());
            if (entry.path().extension() == ".js")
                page.content_type = "text/javascript; charset=utf-8";
            pages.emplace("/" + entry.path().filename().string(), std::move(page));
        }
        return pages;
    }

    TEST(Menus, WindowMenuBarAndACheckItemClickedThroughGtk)
    {
        LoopbackServer server(test_pages());
        ASSERT_TRUE(server.ready());
        auto const outcome = run_menu_app(server.url("/menu_window.html"));
        ASSERT_TRUE(outcome.failure.empty()) << outcome.failure;
        ASSERT_FALSE(outcome.timed_out) << "no report before the deadline";
        ASSERT_TRUE(outcome.report);
        auto const& result = (*outcome.report)["result"];
        ASSERT_FALSE(result.contains("exception")) << result.dump();

        // The default menu bar, left to right.
        EXPECT_EQ(result["defaultTitles"], Json::parse(R"(["QDX Desktop", "File", "Edit", "View", "Window", "Help"])"));
        auto const& items = result["defaultItems"];
        ASSERT_EQ(items.size(), 6U);
        for (auto const& item : items)
            EXPECT_EQ(item[2], "Submenu");
        EXPECT_EQ(items[4][1], "__corvane_window_menu__");
        EXPECT_EQ(items[5][1], "__corvane_help_menu__");

        // The window showed the application menu before its own.
        EXPECT_EQ(result["previous"].size(), 2U);
        EXPECT_EQ(result["titles"], Json::parse(R"(["Test"])"));
        EXPECT_EQ(result["clicked"], true);
        EXPECT_EQ(result["heardId"], result["checkId"]);
        EXPECT_EQ(result["checked"], true);
    }

}
}
