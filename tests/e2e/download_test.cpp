// Downloads end to end: QDX Desktop on WebKitGTK under Xvfb, on a private session bus with the
// test's fake notification service. The page tries downloads of its own (from a frame, from
// scripts, from the answer of a page call) and has the test click links through GTK, as the
// window system would (`plugin:download_test|click`). The test answers where to save in place of
// the native file chooser, and the page follows what happened with
// `plugin:download_test|downloads`: the downloads refused, the names the chooser was asked for,
// and the ends reported to the application.
#include "base/log.hpp"
#include "core/app_manager.hpp"
#include "core/command_plugin.hpp"
#include "runtime/gtk/gio_notifications.hpp"
#include "runtime/gtk/gtk_platform.hpp"
#include "tests/e2e/e2e_app.hpp"
#include "tests/e2e/e2e_pages.hpp"
#include "tests/gui/gtk_test_hooks.hpp"
#include "tests/plugins/notification/fake_notification_service.hpp"

#include <filesystem>
#include <fstream>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace corvane::test {
namespace {

    using namespace std::chrono_literals;
    using qdx::notification::test::FakeNotificationService;

    struct Seen {
        std::mutex mutex;
        int refused { 0 };
        std::vector<std::string> asked;
        // What the backend handed to the desktop's default handler.
        std::vector<std::string> launched;
        Json ended = Json::array();
    };

    class DownloadTestPlugin final : public CommandPlugin {
    public:
        DownloadTestPlugin(runtime::gtk::GtkPlatform& platform, std::shared_ptr<Seen> seen, std::filesystem::path folder)
            : CommandPlugin("download_test")
            , m_seen(std::move(seen))
        {
            runtime::gtk::GtkTestHooks const hooks(platform);
            // The user's answer: the folder of the test, except for one name, whose folder does not exist.
            hooks.set_save_location_chooser(
                [seen = m_seen, folder](const runtime::gtk::SaveLocationRequest& request, runtime::gtk::SaveLocationAnswer answer) {
                    {
                        std::lock_guard const lock(seen->mutex);
                        seen->asked.push_back(request.suggested_name);
                    }
                    auto const place = request.suggested_name == "unwritable.txt" ? folder / "missing" : folder;
                    answer((place / request.suggested_name).string());
                });
            hooks.set_uri_launcher([seen = m_seen](const std::string& uri) {
                std::lock_guard const lock(seen->mutex);
                seen->launched.push_back(uri);
            });
            add_command("click", [this, hooks](ipc::Invoke& invoke) {
                auto x = arguments(invoke).required<double>("x");
                auto y = arguments(invoke).required<double>("y");
                if (!x || !y)
                    return invoke.resolver.invoke_error(x ? y.error() : x.error());
                auto const webview = app().manager().webview("main");
                if (!webview)
                    return invoke.resolver.resolve(Json(false));
                invoke.resolver.resolve(Json(hooks.click_webview(webview->dispatcher().id(), { *x, *y })));
            });
            add_command("downloads", [this](ipc::Invoke& invoke) {
                std::lock_guard const lock(m_seen->mutex);
                invoke.resolver.resolve(Json { { "refused", m_seen->refused }, { "asked", m_seen->asked }, { "ended", m_seen->ended },
                    { "launched", m_seen->launched } });
            });
        }

        void on_run_event(const AppHandle&, const runtime::RunEvent& event) override
        {
            auto const* ended = std::get_if<runtime::run_event::DownloadEnded>(&event);
            if (!ended)
                return;
            std::lock_guard const lock(m_seen->mutex);
            m_seen->ended.push_back(Json { { "label", ended->label }, { "path", ended->path },
                { "failure", ended->failure ? Json(*ended->failure) : Json() } });
        }

    private:
        std::shared_ptr<Seen> m_seen;
    };

    std::string read_file(const std::filesystem::path& path)
    {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    Page attachment(std::string body, std::string_view name)
    {
        Page page(std::move(body), { { "Content-Disposition", "attachment; filename=\"" + std::string(name) + "\"" } });
        page.content_type = "text/plain";
        return page;
    }

    void turn_default_context()
    {
        while (g_main_context_iteration(nullptr, FALSE)) { }
    }

    TEST(Downloads, OnlyGenuineClicksOnThePagesOwnLinksAskWhereToSaveAndEndInANotification)
    {
        for (auto const road : { PageRoad::Scheme, PageRoad::Message }) {
            SCOPED_TRACE(road_name(road));
            FakeNotificationService service;
            ASSERT_EQ(service.failure(), "");
            auto const folder = std::filesystem::temp_directory_path() / ("qdx-downloads-" + std::to_string(::getpid()));
            std::filesystem::remove_all(folder);
            std::filesystem::create_directories(folder);

            std::string const report(200000, 'r');
            auto pages = pages_on_both_roads();
            pages.emplace("/files/frame.txt", attachment("frame", "frame.txt"));
            pages.emplace("/files/scripted.txt", attachment("scripted", "scripted.txt"));
            pages.emplace("/files/plain.txt", attachment("plain", "plain.txt"));
            pages.emplace("/files/report.txt", attachment(report, "report.txt"));
            pages.emplace("/files/unwritable.txt", attachment("unwritable", "unwritable.txt"));
            LoopbackServer server(std::move(pages));
            LoopbackServer other({ { "/files/foreign.txt", attachment("foreign", "foreign.txt") } });
            ASSERT_TRUE(server.ready() && other.ready());

            auto seen = std::make_shared<Seen>();
            auto previous = log::set_sink([seen](log::Level, std::string_view line) {
                if (line.starts_with("refused a download")) {
                    std::lock_guard const lock(seen->mutex);
                    ++seen->refused;
                }
            });
            std::vector<std::string> opened;
            runtime::gtk::GioNotifications::set_opener_for_tests([&opened](const std::string& uri) { opened.push_back(uri); });

            auto const page = server.url(page_path(road, "download_page.html") + "?other=" + other.origin());
            auto const outcome = run_e2e_app({ .app_url = page,
                .deadline = 60s,
                .extra_plugin = [seen, folder](runtime::gtk::GtkPlatform& gtk) {
                    return std::make_unique<DownloadTestPlugin>(gtk, seen, folder);
                },
                .extra_granted_commands = { "plugin:download_test|click", "plugin:download_test|downloads" } });
            log::set_sink(std::move(previous));
            ASSERT_TRUE(page_reported(outcome));
            auto const& result = (*outcome.report)["result"];

            EXPECT_EQ(result["clicked"], Json::parse("[true, true, true]"));
            // The frame's attachment, the scripted click, the click from an answer. The user's click
            // on the other origin's link left for the desktop's default handler, as any link to
            // another site does, and downloaded nothing here.
            EXPECT_EQ(result["refused"]["refused"], 3);
            EXPECT_EQ(result["refused"]["launched"], Json::array({ other.url("/files/foreign.txt") }));
            EXPECT_EQ(result["seen"]["asked"], Json::parse(R"(["report.txt", "unwritable.txt"])"));
            auto const& ended = result["seen"]["ended"];
            ASSERT_EQ(ended.size(), 2U);
            EXPECT_EQ(ended[0]["label"], "main");
            EXPECT_EQ(ended[0]["path"], (folder / "report.txt").string());
            EXPECT_TRUE(ended[0]["failure"].is_null());
            EXPECT_EQ(read_file(folder / "report.txt"), report);
            EXPECT_EQ(ended[1]["path"], (folder / "missing" / "unwritable.txt").string());
            EXPECT_TRUE(ended[1]["failure"].is_string() && !ended[1]["failure"].get<std::string>().empty());
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << "only report.txt was saved";

            // Each end is a notification; a click on the finished one opens its folder.
            auto const calls = service.wait_for_calls(2, 20s, turn_default_context);
            ASSERT_EQ(calls.size(), 2U);
            std::map<std::string, std::string> body_by_title;
            for (auto const& call : calls)
                body_by_title[call.summary] = call.body;
            EXPECT_EQ(body_by_title["Download finished"], "report.txt");
            EXPECT_TRUE(body_by_title["Download failed"].starts_with("unwritable.txt: ")) << body_by_title["Download failed"];
            auto const finished = calls[0].summary == "Download finished" ? 0U : 1U;
            EXPECT_EQ(calls[finished].actions, (std::vector<std::string> { "default", "Open" }));
            // The failed one has nothing to open: a click on it brings the window back.
            EXPECT_EQ(calls[1 - finished].actions, (std::vector<std::string> { "default", "Open" }));
            service.click(static_cast<std::uint32_t>(finished + 1));
            for (auto const end = std::chrono::steady_clock::now() + 20s; opened.empty() && std::chrono::steady_clock::now() < end;) {
                turn_default_context();
                std::this_thread::sleep_for(5ms);
            }
            gchar* folder_uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
            EXPECT_EQ(opened, std::vector<std::string> { folder_uri });
            g_free(folder_uri);
            runtime::gtk::GioNotifications::set_opener_for_tests(nullptr);
            std::filesystem::remove_all(folder);
        }
    }

}
}
