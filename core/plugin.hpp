// Plugin: a command family with a fixed name, an optional page script and hooks into the
// application's life. Plugins live in the PluginStore; every hook is called with the store
// locked, on the thread named by the hook, so a hook must not register plugins itself.
#pragma once

#include "base/json.hpp"
#include "base/result.hpp"
#include "runtime/run_event.hpp"
#include "runtime/webview_attributes.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

class AppHandle;
class Window;
class Webview;

namespace ipc {
    struct Invoke;
}

class Plugin {
public:
    virtual ~Plugin() = default;

    virtual std::string_view name() const = 0;

    // Called at registration and again when all plugins are initialized; `config` is the
    // plugin's entry in the configuration, or null. A plugin whose setup must run once keeps
    // track of that itself (PluginBase does).
    virtual Result<void> initialize(const AppHandle& app, const Json& config) = 0;

    // The document-start script this plugin adds to every web view (main frame only).
    virtual std::optional<std::string> initialization_script() const { return std::nullopt; }

    // Main thread, store locked: answers whether the plugin knows the command. A known command
    // is answered through the invoke's resolver, now or later from another thread.
    virtual bool handle_command(ipc::Invoke& invoke)
    {
        (void)invoke;
        return false;
    }

    // Main thread: every run event, in store order.
    virtual void on_run_event(const AppHandle& app, const runtime::RunEvent& event)
    {
        (void)app;
        (void)event;
    }
    virtual void window_created(const Window& window) { (void)window; }
    virtual void webview_created(const Webview& webview) { (void)webview; }
    // Main thread: whether the web view may navigate to the URL.
    virtual bool on_navigation(const Webview& webview, std::string_view url)
    {
        (void)webview;
        (void)url;
        return true;
    }
    virtual void on_page_load(const Webview& webview, runtime::PageLoadEvent event, std::string_view url)
    {
        (void)webview;
        (void)event;
        (void)url;
    }
};

}
