// Prints the script list of a web view as JSON, so the page-side checks run the very text a web
// view would receive. Arguments: [--os NAME] [--window LABEL] [--webview LABEL] [--key KEY]
// [--freeze] [--https] [--zoom].
#include "ipc/bridge_scripts.hpp"

#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

// Reports on standard error with the tool's prefix and returns 1, so callers can return it
// straight from main as the exit status.
int failed(const std::string& text)
{
    std::cerr << "render_scripts: " << text << '\n';
    return 1;
}

}

int main(int argc, char** argv)
{
    using namespace corvane::ipc;

    // Defaults used when a flag is absent: a Linux build, window and webview both labelled main,
    // and a fixed test key.
    std::string os_name = "linux";
    std::string window_label = "main";
    std::string webview_label = "main";
    std::string key = "Test.Key-0123456789+";
    WebviewScriptInputs inputs;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // A value flag given last has no value, so it falls through to the final else and is
        // reported as an unknown argument.
        const bool has_value = i + 1 < argc;
        if (argument == "--os" && has_value)
            os_name = argv[++i];
        else if (argument == "--window" && has_value)
            window_label = argv[++i];
        else if (argument == "--webview" && has_value)
            webview_label = argv[++i];
        else if (argument == "--key" && has_value)
            key = argv[++i];
        else if (argument == "--freeze")
            inputs.freeze_prototype = true;
        else if (argument == "--https")
            inputs.use_https_scheme = true;
        else if (argument == "--zoom")
            inputs.zoom_hotkeys = true;
        else
            return failed("unknown argument " + argument);
    }

    // All four templated scripts are rendered before the list is built; if any fails, the program
    // exits with status 1 without saying which one.
    auto invoke_script = render_invoke_initialization_script(os_name, key);
    auto path = path_plugin_script();
    auto event = event_plugin_script();
    auto window = window_plugin_script(os_name);
    if (!invoke_script || !path || !event || !window)
        return failed("a template failed to render");

    // The plugin store of the shipped program, in store order.
    const std::vector<PluginScript> plugins {
        { "notification", InitializationScript { notification_plugin_script(), true } },
        { "deep-link", std::nullopt },
        { "path", InitializationScript { *path, true } },
        { "event", InitializationScript { *event, true } },
        { "window", InitializationScript { *window, true } },
        { "webview", InitializationScript { webview_plugin_script(), true } },
        { "app", std::nullopt },
        { "resources", std::nullopt },
        { "image", std::nullopt },
        { "menu", std::nullopt },
        { "__CORVANE_CHANNEL__", std::nullopt },
    };
    inputs.window_label = window_label;
    inputs.webview_label = webview_label;
    inputs.invoke_initialization_script = *invoke_script;
    inputs.os_name = os_name;
    inputs.plugin_scripts = plugins;

    // The filled inputs become the ordered script list; an error is reported by its text and ends
    // the run with status 1.
    auto list = webview_initialization_scripts(inputs);
    if (!list)
        return failed(list.error().text());

    // The output is one JSON object: the key that was used, and a scripts array whose objects hold
    // each script's text and its mainFrameOnly flag, in the order returned.
    nlohmann::json out;
    out["key"] = key;
    out["scripts"] = nlohmann::json::array();
    for (const auto& script : *list)
        out["scripts"].push_back({ { "script", script.script }, { "mainFrameOnly", script.main_frame_only } });
    // dump throws on strings that are not valid UTF-8, so the exception is caught and turned into
    // exit status 1 rather than ending the process.
    try {
        std::cout << out.dump() << '\n';
    } catch (const std::exception& error) {
        return failed(error.what());
    }
    return 0;
}
