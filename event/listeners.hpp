// Listeners: the application's one event registry, shared by native code and pages. Native
// code registers callbacks (`handlers`); pages register listeners through the event commands,
// recorded natively as (target, id) per web view (`js_listeners`) while the callbacks stay in
// the page. A shared handle: copies share one registry, and any thread may use it.
//
// A native callback runs with `handlers` held, so registry changes it makes (listen, unlisten,
// the native half of an emit) cannot apply at once: they wait in `pending` and are applied in
// order once the callbacks of the current emit have run. `handlers` is therefore only ever
// try-locked, never waited for; the page half of an emit made from a callback goes out at once.
//
// Lock order: the application's web view table, then `js_listeners` (emit). `pending` is held
// only briefly and never while calling out.
#pragma once

#include "base/result.hpp"
#include "event/emit_args.hpp"
#include "event/event_ids.hpp"
#include "event/event_target.hpp"
#include "event/page_scripts.hpp"
#include "ipc/bridge_scripts.hpp"

#include <atomic>
#include <compare>
#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ranges>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

namespace corvane::event {

// What a native callback receives: the id of its own registration and the payload's JSON text.
struct Event {
    EventId id {};
    std::string data;
};

using Callback = std::function<void(const Event&)>;

struct Handler {
    EventTarget target;
    Callback callback;
};

// The native record of one page listener; its callback lives in the page.
struct JsHandler {
    EventTarget target;
    EventId id {};

    // By id first, so a delivery lists a page's listeners in the order they were registered.
    std::strong_ordering operator<=>(const JsHandler& other) const
    {
        if (auto const by_id = id <=> other.id; by_id != 0)
            return by_id;
        if (auto const by_kind = target.kind <=> other.target.kind; by_kind != 0)
            return by_kind;
        return target.label <=> other.target.label;
    }
    bool operator==(const JsHandler&) const = default;
};

// What emit_js_filter needs of a web view: its label, and a way to queue a script in it.
template <typename T>
concept ScriptWebview = requires(const T& webview, std::string script)
{
    {
        webview.label()
        } -> std::convertible_to<std::string_view>;
    {
        webview.eval(std::move(script))
        } -> std::same_as<Result<void>>;
};

class Listeners {
public:
    Listeners();

    // The page-side names of the delivery function and the listener table.
    static constexpr std::string_view emit_function_name = ipc::emit_function_name;
    static constexpr std::string_view listeners_object_name = ipc::listeners_object_name;

    // Takes the next id of the counter shared by native and page registrations.
    EventId next_event_id() const;

    // A native callback for the event; answers the id of the registration.
    EventId listen(std::string event, EventTarget target, Callback callback) const;
    // Stores the handler under that id, replacing one stored there before. Deferred while the
    // registry is delivering.
    void listen_with_id(EventId id, std::string event, Handler handler) const;
    // Removes the id under every event name. Deferred while the registry is delivering.
    void unlisten(EventId id) const;

    // Calls the native callbacks of the event whose target is Any or passes the filter (all of
    // them with an empty filter), then applies what they queued. While the registry is
    // delivering (on another thread, or this one from inside a callback), the emit is queued
    // instead, without its filter, and reaches every native listener of the name later.
    // Fails only with the error of a queued emit applied afterwards.
    Result<void> emit_filter(const EmitArgs& args, const EventFilter& filter = {}) const;
    // Applies the queued operations in order; the first failing emit ends the walk and the
    // operations after it are dropped.
    Result<void> flush_pending() const;

    // Whether the page a registration came from is still the one its web view shows.
    using PageCheck = std::function<bool()>;
    // Records a page listener of the web view. With a check, asked under the listener-table lock,
    // a registration whose page has gone is left out; answers whether it was recorded.
    bool listen_js(
        std::string webview_label, std::string event, EventTarget target, EventId id, const PageCheck& current = {}) const;
    // Removes the id under the event name in every web view.
    void unlisten_js(std::string_view event, EventId id) const;
    // Whether a page listens to the event with a target of kind Window or WebviewWindow labelled
    // `window_label`. This is what lets a page keep its window open on a close request, so
    // listeners that only hear the window by accident (Any, AnyLabel, App, Webview) do not count.
    bool has_js_listener(std::string_view event, std::string_view window_label) const;
    // Forgets every page listener of the web view: its page has gone, and its callbacks with it.
    void drop_webview(std::string_view webview_label) const;

    // Sends the delivery script to every web view that has page listeners for the event, with the
    // ids of those whose target is Any or passes the filter (possibly none). Holding the
    // listener table across the walk keeps each page's events in emission order. The first web
    // view that cannot take the script ends the walk with its error.
    template <std::ranges::input_range Webviews>
    requires ScriptWebview<std::ranges::range_value_t<Webviews>> Result<void> emit_js_filter(
        Webviews&& webviews, const EmitArgs& args, const EventFilter& filter = {})
    const
    {
        auto const lock = lock_js_listeners();
        for (auto const& webview : webviews) {
            auto const ids = js_listener_ids(webview.label(), args.event, filter);
            if (!ids)
                continue;
            if (auto sent = webview.eval(emit_script(emit_function_name, args, *ids)); !sent)
                return sent;
        }
        return {};
    }

private:
    struct Pending {
        struct Unlisten {
            EventId id;
        };
        struct Listen {
            EventId id;
            std::string event;
            Handler handler;
        };
        struct Emit {
            EmitArgs args;
        };
        std::variant<Unlisten, Listen, Emit> operation;
    };

    using HandlerTable = std::map<std::string, std::map<EventId, Handler>, std::less<>>;
    using JsTable = std::map<std::string, std::map<std::string, std::set<JsHandler>, std::less<>>, std::less<>>;

    // Holds `handlers` for one delivery, or nothing when another delivery (possibly this
    // thread's own, further up the stack) is under way.
    class HandlersLock;

    struct Inner {
        std::mutex handlers_mutex;
        // The thread inside a delivery: try_lock from that same thread would be undefined.
        std::atomic<std::thread::id> handlers_owner {};
        HandlerTable handlers;

        std::mutex pending_mutex;
        std::vector<Pending> pending;

        std::mutex js_listeners_mutex;
        JsTable js_listeners;

        std::shared_ptr<std::atomic<EventId>> next_event_id { std::make_shared<std::atomic<EventId>>(0) };
    };

    std::unique_lock<std::mutex> lock_js_listeners() const { return std::unique_lock(m_inner->js_listeners_mutex); }
    // Under the listener-table lock: the matching ids of one web view, or nothing when it has no
    // listener for the event at all.
    std::optional<std::vector<EventId>> js_listener_ids(
        std::string_view webview_label, std::string_view event, const EventFilter& filter) const;
    void queue(Pending pending) const;

    std::shared_ptr<Inner> m_inner;
};

}
