// The application's compiled-in Context: configuration, package information, default window
// icon and grants. make_context() runs once at start-up, on the context thread.
#pragma once

#include "base/config.hpp"
#include "base/package_info.hpp"
#include "base/result.hpp"
#include "core/context.hpp"

#include <string_view>
#include <vector>

namespace qdx {

// The pages this build talks to, fixed at configure time.
std::string_view gateway_url();
std::string_view dev_url();
// Whether this build loads the development server instead of the production gateway.
bool development_build();
// The origins the main window may show besides its own and the granted ones, separated by
// spaces ("" by default).
std::string_view navigation_origins();
// Reads such a list; each entry must be an https origin and nothing more.
corvane::Result<std::vector<corvane::url::Url>> parse_navigation_origins(std::string_view text);

// The user agent the main web view presents: a desktop Chrome, which the gateway supports.
inline constexpr std::string_view main_window_user_agent = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) "
                                                           "AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
                                                           "Safari/537.36";

corvane::Result<corvane::Config> make_config();
corvane::support::Expected<corvane::PackageInfo> make_package_info();

// Builds everything. The inputs are fixed texts, so a failure is a broken build: it panics with
// the error's text.
corvane::Context make_context();

}
