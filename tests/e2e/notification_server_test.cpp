// A page's notification on a real notification server: dunst from Debian, started by the test on
// the display and the private session bus of the compositor rig (tests/env/compositor-run
// --x11), with a configuration of the test's own and no user configuration. What dunst received
// is read back from its history (`dunstctl history`, JSON): the title, the body as the page wrote
// it (dunst reads markup, so it must arrive escaped), the application's name, and its
// desktop-entry hint, which a rule of the configuration turns into a category the history shows.
#include "tests/e2e/e2e_pages.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace corvane::test {
namespace {

    using namespace std::chrono_literals;

    constexpr std::string_view desktop_entry = "org.qadrix.desktop";
    // The category the configuration's rule sets on a notification carrying that desktop entry.
    constexpr std::string_view desktop_entry_seen = "qdx-desktop-entry-seen";
    constexpr auto server_deadline = 30s;
    constexpr auto delivery_deadline = 30s;

    void turn_default_context()
    {
        while (g_main_context_iteration(nullptr, FALSE)) { }
    }

    // Standard output of a short shell command, or nothing when it failed.
    std::optional<std::string> output_of(const std::string& command)
    {
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe)
            return std::nullopt;
        std::string text;
        char buffer[4096];
        while (auto const count = std::fread(buffer, 1, sizeof buffer, pipe))
            text.append(buffer, count);
        return ::pclose(pipe) == 0 ? std::optional(text) : std::nullopt;
    }

    // What the run wrote to standard error, less the web content process's warning that the
    // session has no accessibility bus (the private bus starts none): the engine's, not ours.
    // Blank lines (GLib puts one before each warning) are left out too.
    std::string without_accessibility_bus_warning(const std::string& text)
    {
        std::string kept;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            bool const noise = line.find("(WebKitWebProcess:") != std::string::npos
                && line.find("Can't connect to a11y bus") != std::string::npos;
            if (!noise && !line.empty())
                kept += line + "\n";
        }
        return kept;
    }

    bool notifications_owned()
    {
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus)
            return false;
        GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", "org.freedesktop.Notifications"),
            G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        g_object_unref(bus);
        if (!reply)
            return false;
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
        return owned;
    }

    // dunst on the rig's display and bus, reading only the configuration written here; its own
    // output goes to a log beside it. Ended by its pid.
    class Dunst {
    public:
        Dunst()
            : m_folder(std::filesystem::temp_directory_path() / ("qdx-dunst-" + std::to_string(::getpid())))
        {
            std::filesystem::create_directories(m_folder / "no-config");
            std::ofstream(m_folder / "dunstrc") << "[global]\n"
                                                   "    markup = full\n"
                                                   "    format = \"%s|%b\"\n"
                                                   "[desktop_entry_seen]\n"
                                                   "    desktop_entry = \""
                                                << desktop_entry << "\"\n    set_category = \"" << desktop_entry_seen << "\"\n";
            std::vector<std::string> environment;
            for (char** entry = environ; *entry; ++entry) {
                std::string_view const text(*entry);
                if (!text.starts_with("XDG_CONFIG_HOME=") && !text.starts_with("XDG_CONFIG_DIRS="))
                    environment.emplace_back(text);
            }
            environment.push_back("XDG_CONFIG_HOME=" + (m_folder / "no-config").string());
            environment.push_back("XDG_CONFIG_DIRS=" + (m_folder / "no-config").string());
            std::vector<char*> environment_pointers;
            for (auto& entry : environment)
                environment_pointers.push_back(entry.data());
            environment_pointers.push_back(nullptr);

            auto const log = (m_folder / "dunst.log").string();
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
            std::string program = "dunst";
            std::string config_option = "-config";
            std::string config = (m_folder / "dunstrc").string();
            char* arguments[] = { program.data(), config_option.data(), config.data(), nullptr };
            int const spawned = ::posix_spawnp(&m_pid, "dunst", &actions, nullptr, arguments, environment_pointers.data());
            posix_spawn_file_actions_destroy(&actions);
            if (spawned != 0) {
                m_pid = -1;
                m_failure = "could not start dunst (tools/install-deps installs it): " + std::string(std::strerror(spawned));
                return;
            }
            auto const until = std::chrono::steady_clock::now() + server_deadline;
            while (!notifications_owned()) {
                int status = 0;
                if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                    m_pid = -1;
                    m_failure = "dunst exited at start-up: " + log_text();
                    return;
                }
                if (std::chrono::steady_clock::now() >= until) {
                    m_failure = "dunst did not take the notification service's name in time";
                    return;
                }
                std::this_thread::sleep_for(50ms);
            }
        }

        ~Dunst()
        {
            if (m_pid > 0) {
                ::kill(m_pid, SIGTERM);
                int status = 0;
                while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
            }
            std::error_code ignored;
            std::filesystem::remove_all(m_folder, ignored);
        }

        Dunst(const Dunst&) = delete;
        Dunst& operator=(const Dunst&) = delete;

        const std::string& failure() const { return m_failure; }

        std::string log_text() const
        {
            std::ifstream file(m_folder / "dunst.log");
            return std::string(std::istreambuf_iterator<char>(file), {});
        }

        // The notifications dunst has shown and closed, from `dunstctl history`, each as a map
        // of its members' values. Shown ones are closed first, so that they count.
        std::vector<Json> history() const
        {
            std::vector<Json> entries;
            if (!output_of("dunstctl close-all"))
                return entries;
            auto const text = output_of("dunstctl history");
            if (!text)
                return entries;
            auto const parsed = Json::parse(*text, nullptr, false);
            if (parsed.is_discarded() || !parsed.contains("data") || parsed["data"].empty())
                return entries;
            for (auto const& notification : parsed["data"][0]) {
                Json values = Json::object();
                for (auto const& [name, value] : notification.items())
                    values[name] = value["data"];
                entries.push_back(values);
            }
            return entries;
        }

        // Turns the default GLib context (where the application's D-Bus completions land) until
        // dunst's history holds `count` notifications.
        std::vector<Json> wait_for_history(std::size_t count) const
        {
            auto const until = std::chrono::steady_clock::now() + delivery_deadline;
            auto entries = history();
            while (entries.size() < count && std::chrono::steady_clock::now() < until) {
                turn_default_context();
                std::this_thread::sleep_for(100ms);
                entries = history();
            }
            return entries;
        }

    private:
        std::filesystem::path m_folder;
        pid_t m_pid { -1 };
        std::string m_failure;
    };

    TEST(NotificationServer, APagesNotificationReachesDunstAsThePageWroteIt)
    {
        Dunst dunst;
        ASSERT_EQ(dunst.failure(), "");
        LoopbackServer server(pages_on_both_roads());
        ASSERT_TRUE(server.ready());
        auto const outcome = run_e2e_app({ .app_url = server.url("/notification_markup.html"), .capture_standard_error = true });
        ASSERT_TRUE(page_reported(outcome));
        EXPECT_EQ((*outcome.report)["result"]["answers"],
            Json::parse(R"([{"body":"null","response":"ok"}])"));

        auto const history = dunst.wait_for_history(1);
        ASSERT_EQ(history.size(), 1u) << "dunst's log:\n" << dunst.log_text();
        auto const& received = history[0];
        EXPECT_EQ(received["summary"], "a < b");
        // dunst reads the body as markup: it arrives escaped, so it shows as the page wrote it.
        EXPECT_EQ(received["body"], "x &lt; y &amp; z &lt;i&gt;not italic&lt;/i&gt;");
        EXPECT_EQ(received["message"], "a &lt; b|x &lt; y &amp; z &lt;i&gt;not italic&lt;/i&gt;");
        EXPECT_EQ(received["appname"], desktop_entry);
        EXPECT_EQ(received["category"], desktop_entry_seen) << "the desktop-entry hint did not name " << desktop_entry;
        // A real session: nothing on standard error while the application ran.
        EXPECT_EQ(without_accessibility_bus_warning(outcome.standard_error), "") << outcome.standard_error;
    }

}
}
