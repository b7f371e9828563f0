// Creation of a window and its web view from a WindowConfig: labels, the page address, the
// document-start scripts, the URI scheme and page handlers, then the native creation on the
// main thread and the registration with the application's window and web view tables.
#pragma once

#include "base/result.hpp"
#include "base/window_config.hpp"
#include "core/app_handle.hpp"
#include "core/webview.hpp"
#include "core/window.hpp"

#include <string_view>
#include <utility>

namespace corvane {

// Unicode letters and digits and `-`, `/`, `:`, `_`; the empty label passes.
bool is_valid_label(std::string_view label);

// The address a web view of this app loads for a WindowConfig url.
Result<std::string> resolve_webview_url(const WebviewUrl& url, const url::Url& app_url);

Result<std::pair<Window, Webview>> create_window_with_webview(const AppHandle& app, const WindowConfig& config);

}
