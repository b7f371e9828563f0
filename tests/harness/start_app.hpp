// start_app: what every test fixture does with an application it has just built on the headless
// backend. A failed build is a test failure and leaves `into` empty; otherwise the application
// goes into `into`, `before_start` (if any) runs, and the loop is started and pumped until idle,
// so the configured window `main` exists. Main thread only.
#pragma once

#include "core/app.hpp"
#include "runtime/headless/headless_platform.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <utility>

namespace corvane::test {

inline void start_app(Result<App> built, std::optional<App>& into, runtime::headless::HeadlessPlatform& platform,
    const std::function<void()>& before_start = {})
{
    if (!built) {
        ADD_FAILURE() << built.error().text();
        return;
    }
    into.emplace(std::move(*built));
    if (before_start)
        before_start();
    platform.start(into->event_handler());
    platform.pump_until_idle();
}

}
