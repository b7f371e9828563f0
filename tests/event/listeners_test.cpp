// The registry on its own: native delivery with its deferred operations, page-listener
// bookkeeping, and delivery scripts handed to stand-in web views.
#include "event/listeners.hpp"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <latch>
#include <thread>

namespace corvane::event {
namespace {

    using namespace std::chrono_literals;

    // A web view that records the scripts it was asked to evaluate, or refuses them as a web view
    // whose loop has ended does.
    struct FakeWebview {
        std::string name;
        // Held by shared_ptr so the copies placed into a pages vector append to the same list the
        // test reads back, and so the const eval can still append.
        std::shared_ptr<std::vector<std::string>> scripts { std::make_shared<std::vector<std::string>>() };
        // When set, eval fails with a runtime error and records nothing.
        bool refuses { false };

        const std::string& label() const { return name; }
        Result<void> eval(std::string script) const
        {
            if (refuses)
                return fail(Error::runtime("failed to send message to the webview"));
            scripts->push_back(std::move(script));
            return {};
        }
    };

    // Payload text is passed as is, so it must already be the JSON the listeners should see.
    EmitArgs args(std::string event, std::string payload = "null")
    {
        return EmitArgs::from_text(std::move(event), std::move(payload));
    }

    // Builds the expected script with the same emit_script and function name the registry uses, so
    // comparisons are of exact text.
    std::string delivery(std::string_view event, std::string_view payload, std::vector<EventId> ids)
    {
        return emit_script(
            Listeners::emit_function_name, EmitArgs::from_text(std::string(event), std::string(payload)), ids);
    }

    // Delivery follows registration order, and a listener of another event name is not called.
    TEST(Listeners, NativeCallbacksSeeTheirIdAndPayload)
    {
        Listeners listeners;
        std::vector<std::pair<EventId, std::string>> seen;
        auto const first = listeners.listen(
            "e", EventTarget::any(), [&](const Event& event) { seen.emplace_back(event.id, event.data); });
        auto const second = listeners.listen(
            "e", EventTarget::window("main"), [&](const Event& event) { seen.emplace_back(event.id, event.data); });
        listeners.listen(
            "other", EventTarget::any(), [&](const Event& event) { seen.emplace_back(event.id, "other"); });

        ASSERT_TRUE(listeners.emit_filter(args("e", "[1]")));
        EXPECT_EQ(seen, (std::vector<std::pair<EventId, std::string>> { { first, "[1]" }, { second, "[1]" } }));

        // Filtered: Any always hears it, the Window listener only when the filter lets it through.
        seen.clear();
        ASSERT_TRUE(listeners.emit_filter(args("e"), window_filter("other")));
        EXPECT_EQ(seen, (std::vector<std::pair<EventId, std::string>> { { first, "null" } }));

        seen.clear();
        listeners.unlisten(first);
        // Unlistening an id that was never handed out changes nothing.
        listeners.unlisten(12345);
        ASSERT_TRUE(listeners.emit_filter(args("e")));
        EXPECT_EQ(seen, (std::vector<std::pair<EventId, std::string>> { { second, "null" } }));
    }

    // Native and page registrations draw from one counter, so ids are unique across both kinds.
    TEST(Listeners, IdsAreSharedWithPageListeners)
    {
        Listeners listeners;
        EXPECT_EQ(listeners.listen("deep-link://new-url", EventTarget::any(), [](const Event&) {}), 0u);
        // The next registration, native or page, takes the next id.
        EXPECT_EQ(listeners.next_event_id(), 1u);
        // next_event_id takes an id and advances the counter: it answered 1 above, and a copy made
        // afterwards continues at 2, so a copy carries the counter with it.
        Listeners const copy = listeners;
        EXPECT_EQ(copy.next_event_id(), 2u);
    }

    // A page emit from inside a native callback runs its scripts immediately ("page scripts 1"
    // before "outer 2"), while a native emit there is queued and delivered only after every outer
    // callback has run.
    TEST(Listeners, NestedEmitReachesPagesAtOnceAndNativeListenersAfterTheOuterCallbacks)
    {
        Listeners listeners;
        FakeWebview const page { "main" };
        std::vector<FakeWebview> const pages { page };
        std::vector<std::string> order;

        // Page listener id 7 in web view "main", which receives the inner emit's script.
        listeners.listen_js("main", "inner", EventTarget::app(), 7);
        // A native listener with a target the inner emit's filter would exclude: the queued emit
        // carries no filter, so it still hears it.
        listeners.listen(
            "inner", EventTarget::app(), [&](const Event& event) { order.push_back("inner native " + event.data); });
        listeners.listen("outer", EventTarget::any(), [&](const Event&) {
            order.push_back("outer 1");
            ASSERT_TRUE(listeners.emit_js_filter(pages, args("inner", "2"), window_filter("main")));
            ASSERT_TRUE(listeners.emit_filter(args("inner", "2"), window_filter("main")));
            order.push_back("page scripts " + std::to_string(page.scripts->size()));
        });
        listeners.listen("outer", EventTarget::any(), [&](const Event&) { order.push_back("outer 2"); });

        ASSERT_TRUE(listeners.emit_filter(args("outer")));
        EXPECT_EQ(order, (std::vector<std::string> { "outer 1", "page scripts 1", "outer 2", "inner native 2" }));
    }

    // listen and unlisten called from a callback take effect only after the emit: the added
    // listener misses the first emit and the removed one still finishes it; on the second emit
    // only the added one runs.
    TEST(Listeners, RegistrationsFromACallbackApplyAfterTheEmit)
    {
        Listeners listeners;
        int added_calls = 0;
        int self_calls = 0;
        EventId self = 0;
        self = listeners.listen("e", EventTarget::any(), [&](const Event&) {
            ++self_calls;
            listeners.listen("e", EventTarget::any(), [&](const Event&) { ++added_calls; });
            listeners.unlisten(self);
        });

        ASSERT_TRUE(listeners.emit_filter(args("e")));
        EXPECT_EQ(self_calls, 1);
        EXPECT_EQ(added_calls, 0);

        ASSERT_TRUE(listeners.emit_filter(args("e")));
        EXPECT_EQ(self_calls, 1);
        EXPECT_EQ(added_calls, 1);
    }

    // While one thread is delivering, an emit from another thread is queued and returns success at
    // once; the queued event is delivered before the first emit returns.
    TEST(Listeners, EmitFromAnotherThreadDuringDeliveryIsQueuedNotAwaited)
    {
        Listeners listeners;
        std::latch in_callback(1);
        std::promise<void> release;
        auto released = release.get_future().share();
        std::atomic<int> late_calls = 0;

        listeners.listen("slow", EventTarget::any(), [&](const Event&) {
            in_callback.count_down();
            // Bounded wait, so a failure before release cannot hang the thread forever.
            released.wait_for(10s);
        });
        listeners.listen("late", EventTarget::any(), [&](const Event&) { ++late_calls; });

        auto outer = std::async(std::launch::async, [&] { return listeners.emit_filter(args("slow")); });
        in_callback.wait();
        // The table is busy on the other thread: this returns at once instead of waiting for it.
        auto other = std::async(std::launch::async, [&] { return listeners.emit_filter(args("late")); });
        ASSERT_EQ(other.wait_for(5s), std::future_status::ready);
        EXPECT_TRUE(other.get());
        EXPECT_EQ(late_calls, 0);

        release.set_value();
        ASSERT_EQ(outer.wait_for(5s), std::future_status::ready);
        EXPECT_TRUE(outer.get());
        EXPECT_EQ(late_calls, 1);
    }

    // has_js_listener counts only Window and WebviewWindow targets of that label, from any web
    // view; unlisten_js by event name and id removes the registration again.
    TEST(Listeners, HasJsListenerCountsOnlyWindowTargetsOfThatLabel)
    {
        struct Case {
            EventTarget target;
            bool counts;
        };
        const Case cases[] = {
            { EventTarget::window("main"), true },
            { EventTarget::webview_window("main"), true },
            { EventTarget::any(), false },
            { EventTarget::any_label("main"), false },
            { EventTarget::app(), false },
            { EventTarget::webview("main"), false },
            { EventTarget::window("other"), false },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(*to_json_text(c.target));
            Listeners listeners;
            // Registered from another web view: any web view's listener counts for the window.
            listeners.listen_js("elsewhere", "corvane://close-requested", c.target, 4);
            EXPECT_EQ(listeners.has_js_listener("corvane://close-requested", "main"), c.counts);
            EXPECT_FALSE(listeners.has_js_listener("corvane://resize", "main"));
            listeners.unlisten_js("corvane://close-requested", 4);
            EXPECT_FALSE(listeners.has_js_listener("corvane://close-requested", "main"));
        }
    }

    // Each web view with at least one listener of the event gets a script listing its own listener
    // ids that pass the filter; with the Window("main") filter, ids 1 (Any) and 2 pass and 3
    // (Webview) does not, and without a filter every id passes.
    TEST(Listeners, DeliveryScriptsGoToWebviewsWithListenersOfTheEvent)
    {
        Listeners listeners;
        FakeWebview const main { "main" };
        FakeWebview const other { "other" };
        FakeWebview const quiet { "quiet" };
        std::vector<FakeWebview> const pages { main, other, quiet };

        listeners.listen_js("main", "e", EventTarget::any(), 1);
        listeners.listen_js("main", "e", EventTarget::window("main"), 2);
        listeners.listen_js("main", "e", EventTarget::webview("main"), 3);
        listeners.listen_js("other", "e", EventTarget::app(), 4);
        listeners.listen_js("quiet", "unrelated", EventTarget::any(), 5);

        ASSERT_TRUE(
            listeners.emit_js_filter(pages, args("e", R"({"a":1})"), target_filter(EventTarget::window("main"))));
        // The web view whose only listener is App still gets the script, with no ids; one without a
        // listener of the event gets none.
        EXPECT_EQ(*main.scripts, (std::vector<std::string> { delivery("e", R"({"a":1})", { 1, 2 }) }));
        EXPECT_EQ(*other.scripts, (std::vector<std::string> { delivery("e", R"({"a":1})", {}) }));
        EXPECT_TRUE(quiet.scripts->empty());

        ASSERT_TRUE(listeners.emit_js_filter(pages, args("e")));
        EXPECT_EQ(main.scripts->back(), delivery("e", "null", { 1, 2, 3 }));
        EXPECT_EQ(other.scripts->back(), delivery("e", "null", { 4 }));

        // unlisten removes the id in every web view; an unknown id changes nothing.
        listeners.unlisten_js("e", 2);
        listeners.unlisten_js("e", 99);
        listeners.unlisten_js("e", 4);
        ASSERT_TRUE(listeners.emit_js_filter(pages, args("e")));
        EXPECT_EQ(main.scripts->back(), delivery("e", "null", { 1, 3 }));
        // Once its only listener is removed, "other" gets no third script.
        EXPECT_EQ(other.scripts->size(), 2u);
    }

    // Web views are walked in order and the first refusal stops the walk with eval's error: "a"
    // got its script, "c" never did.
    TEST(Listeners, AWebviewThatCannotTakeTheScriptEndsTheWalk)
    {
        Listeners listeners;
        FakeWebview const first { "a" };
        FakeWebview const broken { "b", {}, true };
        FakeWebview const last { "c" };
        for (auto const* label : { "a", "b", "c" })
            listeners.listen_js(label, "e", EventTarget::any(), 1);

        auto const sent = listeners.emit_js_filter(std::vector<FakeWebview> { first, broken, last }, args("e"));
        ASSERT_FALSE(sent);
        EXPECT_EQ(sent.error().text(), "runtime error: failed to send message to the webview");
        EXPECT_EQ(first.scripts->size(), 1u);
        EXPECT_TRUE(last.scripts->empty());
    }

}
}
