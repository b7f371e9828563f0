// The end-to-end test application on the GTK backend.
#include "tests/e2e/e2e_app.hpp"

#include "app/start.hpp"
#include "core/builder.hpp"
#include "core/command_plugin.hpp"
#include "ipc/runtime_authority.hpp"
#include "runtime/gtk/gtk_platform.hpp"
#include "tests/e2e/channel_stream.hpp"
#include "tests/harness/local_grants.hpp"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>
#define QDX_SANITIZED 1
#endif

namespace corvane::test {

namespace {

    // Where the page's reports land; the watchdog thread waits on it.
    struct ReportSink {
        std::mutex mutex;
        std::condition_variable_any arrived;
        std::optional<Json> report;
    };

    // `plugin:e2e|report`: keeps the first report and ends the loop. Later reports are answered
    // and dropped, so a page that reports twice cannot change what the test sees.
    class ReportPlugin final : public CommandPlugin {
    public:
        explicit ReportPlugin(std::shared_ptr<ReportSink> sink)
            : CommandPlugin("e2e")
        {
            add_command("report", [this, sink = std::move(sink)](ipc::Invoke& invoke) {
                bool first = false;
                {
                    std::lock_guard const lock(sink->mutex);
                    if (!sink->report) {
                        auto const* json = invoke.message.payload.json();
                        sink->report = json ? *json : Json("a raw report body");
                        first = true;
                    }
                }
                sink->arrived.notify_all();
                invoke.resolver.resolve(Json());
                if (first)
                    (void)app().runtime().request_exit(0);
            });
            // `plugin:e2e|stream` { onMessage: channel, count }: answers, from the task pool, once
            // `count` messages of the mixed sequence have been handed to the channel, and drops
            // the channel first, so that its end marker follows the last message.
            add_command("stream", [](ipc::Invoke& invoke) {
                auto channel = ipc::channel_argument(invoke, "onMessage");
                if (!channel) {
                    invoke.resolver.invoke_error(channel.error());
                    return;
                }
                auto const count = arguments(invoke).required<std::uint32_t>("count");
                if (!count) {
                    invoke.resolver.invoke_error(count.error());
                    return;
                }
                auto held = std::make_shared<std::optional<ipc::Channel>>(std::move(*channel));
                spawn_command(invoke, [held, messages = *count]() -> Result<Json> {
                    auto summary = stream_messages(**held, messages);
                    held->reset();
                    return summary;
                });
            });
        }
    };

    // Standard error, redirected to a temporary file between construction and finish(). A
    // sanitizer's report still goes to the real standard error: the process ends with it, and
    // the file would go with the process.
    class StandardErrorCapture {
    public:
        StandardErrorCapture()
        {
            std::fflush(stderr);
            m_file = std::tmpfile();
            m_saved = ::dup(STDERR_FILENO);
            if (m_file && m_saved >= 0) {
                ::dup2(::fileno(m_file), STDERR_FILENO);
#ifdef QDX_SANITIZED
                __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(m_saved)));
#endif
            }
        }
        StandardErrorCapture(const StandardErrorCapture&) = delete;
        StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;
        ~StandardErrorCapture() { (void)finish(); }

        // Restores standard error and answers what was written meanwhile.
        std::string finish()
        {
            std::string text;
            std::fflush(stderr);
            if (m_saved >= 0) {
                ::dup2(m_saved, STDERR_FILENO);
#ifdef QDX_SANITIZED
                __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(STDERR_FILENO)));
#endif
                ::close(m_saved);
                m_saved = -1;
            }
            if (m_file) {
                std::rewind(m_file);
                char buffer[4096];
                std::size_t got = 0;
                while ((got = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
                    text.append(buffer, got);
                std::fclose(m_file);
                m_file = nullptr;
            }
            return text;
        }

    private:
        std::FILE* m_file { nullptr };
        int m_saved { -1 };
    };

    // The compiled-in grants plus the e2e commands, for local pages of the window `main` only:
    // a remote page cannot report, which is what the remote-page test relies on.
    Result<ipc::RuntimeAuthority> with_report_grant(
        const ipc::RuntimeAuthority& authority, const std::vector<std::string>& extra_commands)
    {
        std::vector<std::string> commands { "plugin:e2e|report", "plugin:e2e|stream" };
        commands.insert(commands.end(), extra_commands.begin(), extra_commands.end());
        return test::with_local_grants(authority, commands);
    }

    Result<url::Url> parse_url(const std::string& text)
    {
        auto parsed = url::Url::parse(text);
        if (!parsed)
            return fail(Error::invalid_url(parsed.error()));
        return std::move(*parsed);
    }

    // The compiled-in context, pointed at the test's pages.
    Result<Context> test_context(const E2eRun& run)
    {
        auto context = qdx::make_context_on_thread();
        auto app_url = parse_url(run.app_url);
        if (!app_url)
            return fail(app_url.error());
        context.config.build.frontend_dist = FrontendDist { std::move(*app_url) };
        if (context.config.app.windows.empty())
            return fail(Error::runtime("the compiled-in configuration has no window"));
        if (run.window_url) {
            auto window_url = parse_url(*run.window_url);
            if (!window_url)
                return fail(window_url.error());
            context.config.app.windows.front().url = WebviewUrl::external(std::move(*window_url));
        }
        auto authority = with_report_grant(context.runtime_authority, run.extra_granted_commands);
        if (!authority)
            return fail(authority.error());
        context.runtime_authority = std::move(*authority);
        return context;
    }

}

E2eOutcome run_e2e_app(const E2eRun& run)
{
    E2eOutcome outcome;
    auto gtk = runtime::gtk::GtkPlatform::create();
    if (!gtk) {
        outcome.failure = "no display (run under xvfb-run): " + gtk.error().text();
        return outcome;
    }
    RecordingPlatform platform(**gtk);

    // The program's own builder (its plugins and setup hook); the report plugin comes after them.
    auto builder = qdx::make_builder();
    outcome.invoke_key = builder.invoke_key();
    auto sink = std::make_shared<ReportSink>();
    builder.plugin(std::make_unique<ReportPlugin>(sink));
    if (run.extra_plugin)
        builder.plugin(run.extra_plugin(**gtk));

    auto context = test_context(run);
    if (!context) {
        outcome.failure = context.error().text();
        return outcome;
    }
    auto app = std::move(builder).build(std::move(*context), platform);
    if (!app) {
        outcome.failure = app.error().text();
        return outcome;
    }

    bool timed_out = false;
    std::optional<StandardErrorCapture> standard_error;
    if (run.capture_standard_error)
        standard_error.emplace();
    {
        std::jthread watchdog([&, handle = app->handle()](std::stop_token stop) {
            std::unique_lock lock(sink->mutex);
            if (sink->arrived.wait_for(lock, stop, run.deadline, [&] { return sink->report.has_value(); })
                || stop.stop_requested())
                return;
            timed_out = true;
            (void)handle.runtime().request_exit(1);
        });
        (void)app->run();
    }
    // The watchdog has been joined: its flag and the sink are ours alone now.
    if (standard_error)
        outcome.standard_error = standard_error->finish();
    outcome.timed_out = timed_out;
    outcome.report = sink->report;
    outcome.traffic = platform.traffic();
    return outcome;
}

}
