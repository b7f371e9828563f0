// E2eApp: QDX Desktop as it starts for real (the program's builder with its invoke key, plugins
// and setup hook, the compiled-in context, the build, the GTK loop), except that the main window's page comes from a
// server of the test on 127.0.0.1, so the page counts as local. The test-only plugin `e2e` and its grants
// (for local pages of the window `main`) let the page hand its results back with
// `plugin:e2e|report` and ask for a channel stream with `plugin:e2e|stream`; the first report
// ends the loop, and a watchdog ends it at the deadline when the page never reports.
//
// Main thread only: run_e2e_app() takes the calling thread as the application's main thread, and the
// GTK backend needs a display (run under xvfb-run).
#pragma once

#include "base/json.hpp"
#include "core/plugin.hpp"
#include "tests/e2e/recording_platform.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::runtime::gtk {
class GtkPlatform;
}

namespace corvane::test {

struct E2eRun {
    // The application's own page (the configured page source): calls from its origin are local.
    std::string app_url;
    // The page the main window loads, when it is not the app URL (a remote page, say).
    std::optional<std::string> window_url {};
    std::chrono::seconds deadline { std::chrono::seconds(20) };
    // Whether to keep what the process writes to standard error while the loop runs (file
    // descriptor 2 is redirected, so this sees the program's own lines and those of the web
    // engine's processes started meanwhile).
    bool capture_standard_error { false };
    // A test's own plugin, made with the GTK backend the run uses and added after the report
    // plugin, and the full names of its commands ("plugin:<name>|<command>") granted like the e2e
    // commands: to local pages of `main` only.
    std::function<std::unique_ptr<Plugin>(runtime::gtk::GtkPlatform&)> extra_plugin {};
    std::vector<std::string> extra_granted_commands {};
};

struct E2eOutcome {
    // The arguments of the page's first `plugin:e2e|report` call; absent when none arrived.
    std::optional<Json> report;
    // What failed before the loop ran (no display, a build error); empty when it ran.
    std::string failure;
    bool timed_out { false };
    std::string invoke_key;
    PageTraffic traffic;
    // With capture_standard_error: everything written to standard error during the run.
    std::string standard_error {};
};

E2eOutcome run_e2e_app(const E2eRun& run);

}
