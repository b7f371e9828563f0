// The attributes and handlers a platform web view is created with. The handlers run on the
// main thread; a scheme handler's responder may be answered later from any thread.
#pragma once

#include "base/geometry.hpp"
#include "runtime/scheme_responder.hpp"
#include "runtime/window_attributes.hpp"

#include <cstddef>
#include <functional>
#include <limits>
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
// The text is absent when the backend did not read the message: it was not a text, or it was
// longer than the web view's `max_ipc_message_length`. The URL is the address of the document
// the main frame last committed, never one a pending load is heading for.
using IpcHandler = std::function<void(std::optional<std::string> text, std::string page_url)>;

// What a navigation decision is about.
enum class NavigationKind {
    // A frame of the page is about to load the URL. The engine does not say which frame.
    Frame,
    // The page asks for a new window (window.open, a link with a target).
    NewWindow,
    // The main frame's document has arrived from the URL, after any redirects. Until it is
    // accepted the page on show stays, so this is where the main frame is held.
    MainFrameResponse,
};

struct NavigationRequest {
    std::string url;
    NavigationKind kind { NavigationKind::Frame };
    // Started by the user's own input (a click, a key), not by a script on its own.
    bool user_gesture { false };
    // The URL is where a server redirected an earlier request.
    bool redirect { false };
};

enum class NavigationDecision {
    Allow,
    Refuse,
    // Refused here, and handed to the desktop's default handler for the URL.
    OpenExternally,
};

using NavigationHandler = std::function<NavigationDecision(const NavigationRequest&)>;
using PageLoadHandler = std::function<void(PageLoadEvent, const std::string& url)>;

// What the web view shows while its own pages cannot be reached (runtime/unreachable_page.hpp):
// without `covers`, the engine's own error page.
struct UnreachablePage {
    // The page's heading.
    std::string product_name {};
    // Whether a failed load of this address gets our page and is tried again.
    std::function<bool(const std::string& url)> covers {};
};

struct WebviewAttributes {
    std::string label {};
    std::string url {};
    std::optional<std::string> user_agent {};
    std::vector<InitializationScript> initialization_scripts {};
    std::map<std::string, SchemeHandler> uri_scheme_handlers {};
    IpcHandler ipc_handler {};
    // Posted messages longer than this (in UTF-16 code units) are not even turned into text.
    std::size_t max_ipc_message_length { std::numeric_limits<std::size_t>::max() };
    NavigationHandler navigation_handler {};
    PageLoadHandler page_load_handler {};
    UnreachablePage unreachable_page {};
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
