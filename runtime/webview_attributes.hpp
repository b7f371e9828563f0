// The attributes and handlers a platform web view is created with. The handlers run on the
// main thread; a scheme handler's responder may be answered later from any thread.
#pragma once

#include "runtime/geometry.hpp"
#include "runtime/scheme_responder.hpp"
#include "runtime/window_attributes.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane::runtime {

// A script run at document start, before the page's own scripts.
struct InitializationScript {
    std::string script {};
    bool for_main_frame_only { true };
};

// The main frame's load: Committed when the new document replaces the old one (the old page is
// gone from then on), Finished once it has loaded.
enum class PageLoadEvent { Started, Committed, Finished };

// (posted text, URL of the posting page): what a page sends with window.ipc.postMessage(text).
using IpcHandler = std::function<void(std::string text, std::string page_url)>;
// Answers whether the web view may navigate to the URL.
using NavigationHandler = std::function<bool(const std::string& url)>;
using PageLoadHandler = std::function<void(PageLoadEvent, const std::string& url)>;

struct WebviewAttributes {
    std::string label {};
    std::string url {};
    std::optional<std::string> user_agent {};
    std::vector<InitializationScript> initialization_scripts {};
    std::map<std::string, SchemeHandler> uri_scheme_handlers {};
    IpcHandler ipc_handler {};
    NavigationHandler navigation_handler {};
    PageLoadHandler page_load_handler {};
    // When on, dragged files are reported as drag-and-drop events and the page's own handling of
    // dropped files does not run.
    bool drag_drop_enabled { true };
    bool devtools { false };
    bool incognito { false };
    bool focus { true };
    bool zoom_hotkeys_enabled { false };
    bool javascript_disabled { false };
    bool accept_first_mouse { false };
    std::optional<Color> background_color {};
    // Web views with the same data directory share one browsing data store; absent shares the
    // default one.
    std::optional<std::string> data_directory {};
    std::optional<std::string> proxy_url {};
    // Absent fills the window's whole content area.
    std::optional<LogicalRect> bounds {};
};

}
