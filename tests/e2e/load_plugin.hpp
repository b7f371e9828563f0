// LoadPlugin: the test-only command family `load` of the load and fault tests, beside the e2e
// plugin's `report` and `stream`:
// - `delay` { ms }: answers ms from the task pool after sleeping that long (at most a second),
//   so that a page can leave calls running while it reloads;
// - `kill_web_process`: SIGKILLs every web content process of this test process, as a crash
//   would end it, and answers how many it killed (the page rarely hears it);
// - `kills`: how many web content processes the test has killed so far;
// - `cycle` { n }: the page's reload cycle n; every hundredth cycle, and cycle 1, keeps the
//   resident size of this process (VmRSS) for the test to compare.
// The state outlives every page, so the test reads it after the loop has ended.
#pragma once

#include "core/command_plugin.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace corvane::test {

struct LoadState {
    std::mutex mutex;
    std::vector<pid_t> killed;
    // Cycle number -> VmRSS in KiB.
    std::map<std::uint32_t, std::uint64_t> rss_kib;
    std::uint32_t last_cycle { 0 };
};

class LoadPlugin final : public CommandPlugin {
public:
    explicit LoadPlugin(std::shared_ptr<LoadState> state);

    // The full names of the commands, for the e2e run's grants.
    static std::vector<std::string> command_names();

private:
    std::shared_ptr<LoadState> m_state;
};

// The processes below this one (children, grandchildren, ...) whose program is WebKit's web
// content process; the sandbox puts bubblewrap between them and us.
std::vector<pid_t> web_content_processes();

// VmRSS of this process in KiB, from /proc/self/status.
std::optional<std::uint64_t> resident_kib();

}
