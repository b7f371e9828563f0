// A hostile page end to end: posted calls are credited to the document that posts them, never to
// the address a pending load is heading for; oversized input is refused before it is parsed; an
// async command that throws is answered once, with an error, on the road it came by.
#include "core/command_plugin.hpp"
#include "tests/e2e/e2e_pages.hpp"

#include <atomic>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include <libsoup/soup.h>

namespace corvane::test {
namespace {

    // Two loopback origins on the test's own thread (their handlers run in the application's GLib
    // loop), sharing what they were asked for. Each serves the pages, "/seen?path=<path>" (whether
    // either origin received that path), "/redirect?to=<url>" (302 to it) and "/held", which is
    // never answered, so a navigation to it stays pending.
    class HoldingServers {
    public:
        // Both servers are made here; one that fails to listen stays null, which leaves its origin
        // empty and so makes ready() false.
        HoldingServers()
            : m_local(make_server())
            , m_foreign(make_server())
        {
        }
        // Each server is disconnected before its last reference is dropped, since its handler
        // holds this object as user data; a null server, one that never listened, is skipped.
        ~HoldingServers()
        {
            for (auto* server : { m_local, m_foreign }) {
                if (server) {
                    soup_server_disconnect(server);
                    g_object_unref(server);
                }
            }
        }
        // Copying is refused because each server's handler was registered with this object's
        // address, so a copy would share servers that record into the original's set.
        HoldingServers(const HoldingServers&) = delete;
        HoldingServers& operator=(const HoldingServers&) = delete;

        bool ready() const { return !local_origin().empty() && !foreign_origin().empty(); }
        std::string local_origin() const { return origin_of(m_local); }
        std::string foreign_origin() const { return origin_of(m_foreign); }
        // The set is shared by both origins and keyed by path alone, without the query: a visit to
        // "/redirect?to=..." on either origin is recorded as "/redirect".
        bool saw(const std::string& path) const { return m_seen.contains(path); }

    private:
        SoupServer* make_server()
        {
            SoupServer* server = soup_server_new(nullptr, nullptr);
            soup_server_add_handler(server, nullptr, &HoldingServers::handle, this, nullptr);
            if (!soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr)) {
                g_object_unref(server);
                return nullptr;
            }
            return server;
        }

        static std::string origin_of(SoupServer* server)
        {
            if (!server)
                return {};
            GSList* uris = soup_server_get_uris(server);
            std::string origin;
            if (uris)
                origin = fmt::format("http://127.0.0.1:{}", g_uri_get_port(static_cast<GUri*>(uris->data)));
            g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
            return origin;
        }

        // Every request is recorded before it is answered, so "/seen?path=/seen" answers "true".
        // No-store keeps the engine from answering a later load from its cache, so each visit
        // reaches this handler and is recorded.
        static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable* query, gpointer data)
        {
            auto* self = static_cast<HoldingServers*>(data);
            std::string const where = path;
            self->m_seen.insert(where);
            // A missing query table or a missing key both give an empty string.
            auto const parameter = [query](const char* name) {
                auto const* value = query ? static_cast<const char*>(g_hash_table_lookup(query, name)) : nullptr;
                return std::string(value ? value : "");
            };
            SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
            soup_message_headers_append(headers, "Cache-Control", "no-store");
            // The message is paused and never unpaused, so a navigation to "/held" never completes
            // and stays pending for as long as the servers live.
            if (where == "/held") {
                soup_server_message_pause(message);
                return;
            }
            // The target comes from the already decoded `to` value; with no `to` the redirect
            // carries an empty location.
            if (where == "/redirect") {
                soup_server_message_set_redirect(message, 302, parameter("to").c_str());
                return;
            }
            std::string body;
            std::string type = "text/html; charset=utf-8";
            // Answers in plain text whether either origin has been asked for the given path, so a
            // page can check the premise itself.
            if (where == "/seen") {
                body = self->saw(parameter("path")) ? "true" : "false";
                type = "text/plain";
            } else {
                // Pages are read from the same directory the loopback server serves, with the
                // leading slash dropped; a path containing ".." or naming no readable file is
                // answered with 404.
                std::ifstream file(std::filesystem::path(QDX_E2E_PAGES_DIR) / where.substr(1), std::ios::binary);
                if (where.find("..") != std::string::npos || !file) {
                    soup_server_message_set_status(message, 404, nullptr);
                    return;
                }
                std::stringstream text;
                text << file.rdbuf();
                body = text.str();
                if (where.ends_with(".js"))
                    type = "text/javascript; charset=utf-8";
            }
            // The body is copied into the message, so the local string may go out of scope when
            // this handler returns.
            soup_server_message_set_status(message, 200, nullptr);
            soup_server_message_set_response(message, type.c_str(), SOUP_MEMORY_COPY, body.data(), body.size());
        }

        // Declared before the servers, so the set is constructed before make_server() registers a
        // handler that can insert into it.
        std::set<std::string> m_seen;
        SoupServer* m_local;
        SoupServer* m_foreign;
    };

    std::string encoded(const std::string& text)
    {
        auto* escaped = g_uri_escape_string(text.c_str(), nullptr, FALSE);
        std::string result = escaped;
        g_free(escaped);
        return result;
    }

    TEST(HostilePage, CallsPostedWhileALoadIsPendingAreCreditedToThePageThatPosts)
    {
        // The answer a call gets when the page it is credited to holds no grant for it.
        Json const refused = { { "error", "Command plugin:app|version not allowed by ACL" } };
        {
            SCOPED_TRACE("a foreign page whose own URL redirects to the granted page");
            HoldingServers servers;
            ASSERT_TRUE(servers.ready());
            auto const held = servers.local_origin() + "/held";
            // The window starts on the foreign origin, which holds no grant; its page heads for
            // the granted origin by way of the redirect and the held address, while the app URL
            // makes the local origin count as granted.
            auto const outcome = run_e2e_app({
                .app_url = servers.local_origin() + "/",
                .window_url = servers.foreign_origin() + "/pending_redirect.html?to=" + encoded(held)
                    + "&relay=" + encoded(servers.local_origin() + "/relay.html"),
                .deadline = std::chrono::seconds(60),
            });
            ASSERT_TRUE(page_reported(outcome));
            // The premise: the redirect was followed to the granted page and held there.
            EXPECT_TRUE(servers.saw("/redirect"));
            EXPECT_TRUE(servers.saw("/held"));
            auto const result = json_member(*outcome.report, { "result" });
            EXPECT_EQ(result["learned"], Json(true));
            EXPECT_EQ(result["before"], refused);
            auto const& during = result["during"];
            ASSERT_TRUE(during.is_array());
            // All 300 calls were posted while the load toward the granted origin was pending; each
            // must still be refused as the foreign page's.
            EXPECT_EQ(during.size(), 300u);
            std::size_t answered = 0;
            for (auto const& call : during)
                answered += call == refused ? 0 : 1;
            EXPECT_EQ(answered, 0u) << "calls judged as the granted page's; first: " << during[0].dump();
        }
        {
            SCOPED_TRACE("a granted page that posts while it leaves for a foreign page");
            HoldingServers servers;
            ASSERT_TRUE(servers.ready());
            // Here the granted page is the one loaded first, and it leaves for the foreign
            // origin's held address, which never finishes loading.
            auto const outcome = run_e2e_app({
                .app_url = servers.local_origin() + "/leaving_report.html?to=" + encoded(servers.foreign_origin() + "/held"),
                .deadline = std::chrono::seconds(60),
            });
            ASSERT_TRUE(page_reported(outcome));
            EXPECT_TRUE(servers.saw("/held"));
            EXPECT_EQ(json_member(*outcome.report, { "result", "posted" }), Json("while leaving"));
        }
    }

    // `plugin:limits|reset_peak` resets the process's peak resident size to its current one and
    // answers it; `plugin:limits|peak` answers the peak (KiB, from /proc/self/status).
    class LimitsPlugin final : public CommandPlugin {
    public:
        LimitsPlugin()
            : CommandPlugin("limits")
        {
            add_command("reset_peak", [](ipc::Invoke& invoke) {
                // Writing 5 to clear_refs is the Linux kernel interface that resets the peak
                // resident size (VmHWM) to the current one.
                std::ofstream("/proc/self/clear_refs") << "5";
                invoke.resolver.resolve(Json(peak_kib()));
            });
            add_command("peak", [](ipc::Invoke& invoke) { invoke.resolver.resolve(Json(peak_kib())); });
        }

    private:
        // The line reads like "VmHWM:   12345 kB"; std::stol skips the spaces after the
        // six-character prefix and stops at the unit, giving 12345. When no such line is found the
        // answer is -1.
        static long peak_kib()
        {
            std::ifstream status("/proc/self/status");
            for (std::string line; std::getline(status, line);) {
                if (line.starts_with("VmHWM:"))
                    return std::stol(line.substr(6));
            }
            return -1;
        }
    };

    TEST(HostilePage, OversizedBodyAndMessageAreRefusedBeforeTheyAreParsed)
    {
        LoopbackServer server(pages_on_both_roads());
        ASSERT_TRUE(server.ready());
        auto const outcome = run_e2e_app({
            .app_url = server.url("/oversized_input.html"),
            .deadline = std::chrono::seconds(120),
            .extra_plugin = [](runtime::gtk::GtkPlatform&) { return std::make_unique<LimitsPlugin>(); },
            .extra_granted_commands = { "plugin:limits|reset_peak", "plugin:limits|peak" },
        });
        ASSERT_TRUE(page_reported(outcome));
        auto const result = json_member(*outcome.report, { "result" });
        // A later call answering with this version shows that the application still serves calls
        // after refusing the input.
        Json const version = { { "ok", "0.1.5" } };

        auto const body = result["body"];
        // Refused over the ipc scheme with HTTP 413 and the limit in the text.
        EXPECT_EQ(body["result"], (Json { { "status", 413 }, { "text", "request body too large: the limit is 16 MiB" } }));
        EXPECT_EQ(body["next"], version);
        auto const message = result["message"];
        // Refused over the message road with an error string in place of a parse.
        EXPECT_EQ(message["result"], Json::array({ "posted message refused: it must be a text of at most 16 MiB" }));
        EXPECT_EQ(message["next"], version);

        // The engine's own copy of 64 MiB of input is about 130 MiB (a body) and 200 MiB (a
        // message) in this process; parsing it would take gigabytes.
#if !defined(__SANITIZE_ADDRESS__)
        constexpr long bound_kib = 320 * 1024;
        EXPECT_LE(body["growthKiB"].get<long>(), bound_kib) << body.dump();
        EXPECT_LE(message["growthKiB"].get<long>(), bound_kib) << message.dump();
#endif
        // Printed on every run, also with AddressSanitizer where the bound is not checked, so the
        // measured growth shows in the test log.
        std::fprintf(stderr, "peak growth: body %ld KiB, message %ld KiB\n", body["growthKiB"].get<long>(),
            message["growthKiB"].get<long>());
    }

    // `plugin:once|throw`: an async command whose work throws; counts its runs.
    class OncePlugin final : public CommandPlugin {
    public:
        // The counter is shared with the test, so it can still be read after the application and
        // this plugin are gone.
        explicit OncePlugin(std::shared_ptr<std::atomic<int>> runs)
            : CommandPlugin("once")
        {
            add_command("throw", [runs = std::move(runs)](ipc::Invoke& invoke) {
                // Counted when the command is entered, before its work is spawned, so a count of 1
                // means the page's call was dispatched once.
                ++*runs;
                spawn_command(invoke, []() -> Result<Json> { throw std::runtime_error("thrown by the command"); });
            });
        }
    };

    TEST(HostilePage, AnAsyncCommandThatThrowsRunsOnceAndRejects)
    {
        LoopbackServer server(pages_on_both_roads());
        ASSERT_TRUE(server.ready());
        auto runs = std::make_shared<std::atomic<int>>(0);
        auto const outcome = run_e2e_app({
            .app_url = server.url("/throwing_command.html"),
            .deadline = std::chrono::seconds(60),
            .extra_plugin = [runs](runtime::gtk::GtkPlatform&) { return std::make_unique<OncePlugin>(runs); },
            .extra_granted_commands = { "plugin:once|throw" },
        });
        ASSERT_TRUE(page_reported(outcome));
        auto const result = json_member(*outcome.report, { "result" });
        // The page sees a generic runtime error, not the text the work threw.
        EXPECT_EQ(result["thrown"], (Json { { "error", "runtime error: the command failed unexpectedly" } }));
        EXPECT_EQ(result["next"], (Json { { "ok", "0.1.5" } }));
        EXPECT_EQ(runs->load(), 1);
        // The page stayed on the ipc scheme: nothing was posted.
        EXPECT_EQ(outcome.traffic.posted_messages, std::vector<std::string> {});
    }

}
}
