// Bridge scripts: renders the page-side templates of scripts/ and assembles the ordered list of
// document-start scripts a web view receives, so that every page gets the bridge object
// `window.__CORVANE_INTERNALS__` before any of its own code runs. Also builds the callback
// script through which an answer reaches a page by evaluation.
// Every function here is a pure function of its arguments: any thread may call it.
#pragma once

#include "base/result.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::ipc {

// A document-start script of a web view. Every bridge script runs in the top-level document
// only: frames inside the page get no bridge.
struct InitializationScript {
    std::string script;
    bool main_frame_only { true };
};

// A plugin's contribution to the page, in plugin store order; most plugins carry no script.
struct PluginScript {
    std::string name;
    std::optional<InitializationScript> script;
};

// Everything the script list of one web view depends on. The views and spans are read during the
// call only.
struct WebviewScriptInputs {
    std::string_view window_label;
    std::string_view webview_label;
    // Rendered once per process by render_invoke_initialization_script().
    std::string_view invoke_initialization_script;
    bool freeze_prototype { false };
    bool use_https_scheme { false };
    bool zoom_hotkeys { false };
    // "linux" in this build; the scripts branch on it for platform conventions.
    std::string_view os_name;
    std::span<const PluginScript> plugin_scripts;
    std::span<const std::string> global_api_scripts;
    std::span<const InitializationScript> webview_scripts;
};

constexpr std::string_view fetch_channel_data_command = "plugin:__CORVANE_CHANNEL__|fetch";
// The page-side names shared with the event registry: its delivery function and listener table.
constexpr std::string_view emit_function_name = "__internal_unstable_listeners_function_id__";
constexpr std::string_view listeners_object_name = "__internal_unstable_listeners_object_id__";

// Answers up to this size are inlined as a JS literal; larger objects and arrays go through
// JSON.parse, which engines parse much faster than the same text as script source.
constexpr std::size_t max_inline_json = 10240;
// Engines refuse strings of 2^30 - 2 bytes or more; such an answer stays a literal.
constexpr std::size_t max_json_parse_expression = 1073741822;

// The transport script, holding the invoke key inside its closure. Rendered once per process.
Result<std::string> render_invoke_initialization_script(std::string_view os_name, std::string_view invoke_key);

// The ordered scripts of a web view: bootstrap, transport, metadata, the bridge proper, plugin
// scripts, global API scripts, the web view's own scripts, and the zoom shortcuts when enabled.
Result<std::vector<InitializationScript>> webview_initialization_scripts(const WebviewScriptInputs& inputs);

// The scripts the core and application plugins carry, ready to be set on the plugin.
std::string notification_plugin_script();
Result<std::string> path_plugin_script();
Result<std::string> event_plugin_script();
Result<std::string> window_plugin_script(std::string_view os_name);
std::string webview_plugin_script();

// "window.__CORVANE_INTERNALS__.runCallback(id, value)". Fails with the JSON error when
// `json_text` is not valid JSON.
Result<std::string> callback_script(std::uint32_t id, std::string_view json_text);

}
