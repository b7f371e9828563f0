// The event commands and the system events on the real application with the compiled-in
// context, on the headless backend: the test plays the window system and the main page.
#include "context/generated_context.hpp"
#include "core/app_manager.hpp"
#include "core/builder.hpp"
#include "core/emitter.hpp"
#include "core/system_events.hpp"
#include "event/listeners.hpp"
#include "plugins/core_families.hpp"
#include "plugins/event/event_plugin.hpp"
#include "runtime/headless/headless_platform.hpp"
#include "tests/harness/start_app.hpp"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <optional>

namespace corvane::event {
namespace {

    using namespace std::chrono_literals;

    // What one page call got back; `ok` mirrors the response's success flag, so a failure still
    // carries its error text in `body`.
    struct Answer {
        bool ok { false };
        // The success body, or the failure value, as compact JSON text.
        std::string body;
    };

    // One event a native listener received, by name and data text; the defaulted comparison lets
    // whole vectors of them be compared in one EXPECT_EQ.
    struct Heard {
        std::string event;
        std::string data;
        bool operator==(const Heard&) const = default;
    };

    // The application with the event plugin and the main window. `before_start` runs once the app
    // is built and before the loop starts, when the main window does not exist yet.
    class EventApp {
    public:
        // Builds the core families, adds the event plugin and starts the app against `platform`.
        // If either creation fails, the failure is recorded and the constructor returns with no
        // app started.
        explicit EventApp(std::function<void(AppManager&)> before_start = {})
        {
            auto builder = plugins::core_builder();
            if (!builder) {
                ADD_FAILURE() << builder.error().text();
                return;
            }
            auto plugin = EventPlugin::create();
            if (!plugin) {
                ADD_FAILURE() << plugin.error().text();
                return;
            }
            builder->plugin(std::move(*plugin));
            // The start-up callback reaches the manager through `m_app`, so start_app must have
            // filled `m_app` before it calls back; the callback captures by reference because it
            // runs during this call.
            test::start_app(std::move(*builder).build(qdx::make_context(), platform), m_app, platform, [&] {
                if (before_start)
                    before_start(manager());
            });
        }

        // These accessors dereference the lookups unchecked: they are only valid once the loop has
        // created the "main" window and web view, which is not yet true inside `before_start`.
        AppManager& manager() const { return m_app->handle().manager(); }
        Webview webview() const { return *manager().webview("main"); }
        runtime::WindowId window_id() const { return manager().window("main")->dispatcher().id(); }
        runtime::WebviewId webview_id() const { return webview().dispatcher().id(); }

        // A call from the main page. Event commands answer from the task pool; the scripts they
        // queue for the page are delivered before this returns.
        Answer invoke(std::string command, Json args)
        {
            // The request is shaped as the main page would send it: the plugin-qualified command,
            // callback and error ids 1 and 2, the gateway URL as origin, and the manager's invoke
            // key so the call is accepted.
            ipc::InvokeRequest request;
            request.cmd = "plugin:event|" + command;
            request.callback = 1;
            request.error = 2;
            request.url = *url::Url::parse(qdx::gateway_url());
            request.body = ipc::InvokeBody(std::move(args));
            request.invoke_key = manager().invoke_key();
            // The promise is shared because the answer can come on a task-pool thread after this
            // frame is gone; the callback's copy keeps it alive.
            auto promise = std::make_shared<std::promise<Answer>>();
            auto future = promise->get_future();
            webview().on_message(std::move(request), [promise](ipc::InvokeResponse response) {
                Answer answer { response.is_ok(), {} };
                // A success body is kept as JSON text, or "<raw>" when it is not JSON; a failure
                // keeps the dumped error value, so an error message compares as a quoted JSON
                // string.
                if (auto const* body = response.body())
                    answer.body = body->json_text() ? *body->json_text() : "<raw>";
                else
                    answer.body = response.error()->dump();
                promise->set_value(std::move(answer));
            });
            // After ten seconds without an answer the call counts as failed and returns an Answer
            // with `ok` false and an empty body.
            if (future.wait_for(10s) != std::future_status::ready) {
                ADD_FAILURE() << "no answer to " << command;
                return {};
            }
            // Pumping after the answer lets the scripts the command queued reach the web view's
            // evaluated scripts before the caller inspects them.
            platform.pump_until_idle();
            return future.get();
        }

        EventId listen(std::string_view event, const EventTarget& target, std::uint32_t handler)
        {
            // The target is turned into JSON text and parsed back into a Json value, so the page
            // sends exactly the target's own serialization.
            auto const answer = invoke("listen",
                { { "event", event }, { "target", Json::parse(*to_json_text(target)) }, { "handler", handler } });
            EXPECT_TRUE(answer.ok) << answer.body;
            // The answer body is the new id as JSON text, e.g. "1", read with stoul; a failed
            // listen yields 0.
            return answer.ok ? static_cast<EventId>(std::stoul(answer.body)) : 0;
        }

        // The delivery scripts the main page got since the last call.
        std::vector<std::string> new_deliveries()
        {
            // Pumps first so nothing queued is missed, then looks only at scripts after `m_seen`.
            // Only scripts that call the emit function count as deliveries, yet `m_seen` moves
            // past every script, so calling this also discards listen scripts and any pending
            // deliveries.
            platform.pump_until_idle();
            auto const& scripts = platform.webview(webview_id())->evaluated_scripts;
            std::vector<std::string> deliveries;
            for (auto i = m_seen; i < scripts.size(); ++i) {
                if (scripts[i].find(Listeners::emit_function_name) != std::string::npos)
                    deliveries.push_back(scripts[i]);
            }
            m_seen = scripts.size();
            return deliveries;
        }

        // Public so tests can act as the window system. Declared before `m_app`, so it is built
        // before the app uses it and destroyed after the app is gone.
        runtime::headless::HeadlessPlatform platform;

    private:
        // Empty until start_app fills it inside the constructor.
        std::optional<App> m_app;
        // How many of the web view's evaluated scripts new_deliveries has already looked at.
        std::size_t m_seen { 0 };
    };

    // The exact script the page should get for one emit, built with the same helper the plugin
    // uses, for the listeners with `ids` in that order; tests compare whole script texts.
    std::string delivery(std::string_view event, std::string_view payload, std::vector<EventId> ids)
    {
        return emit_script(
            Listeners::emit_function_name, EmitArgs::from_text(std::string(event), std::string(payload)), ids);
    }

    TEST(EventCommands, ListenEmitUnlistenFromThePage)
    {
        // The native listener registered before the loop starts takes id 0, so the page's first
        // listen below must get id 1.
        EventApp app([](AppManager& manager) {
            // A native registration made at start-up takes id 0.
            EXPECT_EQ(manager.listeners().listen("deep-link://new-url", EventTarget::any(), [](const Event&) {}), 0u);
        });
        app.new_deliveries();

        auto const id = app.listen("e", EventTarget::any(), 17);
        EXPECT_EQ(id, 1u);
        auto const& scripts = app.platform.webview(app.webview_id())->evaluated_scripts;
        ASSERT_FALSE(scripts.empty());
        // The listen answer queued one script that registers the page handler 17 under id 1 with
        // the target's JSON; it is the last script evaluated.
        EXPECT_EQ(scripts.back(), listen_script(Listeners::listeners_object_name, "e", R"({"kind":"Any"})", 17, 1));

        // Each emit answers "null". The payload's keys come out sorted in the delivery,
        // {"a":2,"b":1}; a missing payload becomes "null"; and emit_to the App target still
        // reaches the listener registered for Any.
        EXPECT_EQ(app.invoke("emit", { { "event", "e" }, { "payload", { { "b", 1 }, { "a", 2 } } } }).body, "null");
        EXPECT_EQ(app.invoke("emit", { { "event", "e" } }).body, "null");
        auto const to
            = app.invoke("emit_to", { { "target", { { "kind", "App" } } }, { "event", "e" }, { "payload", "x" } });
        EXPECT_TRUE(to.ok) << to.body;
        EXPECT_EQ(app.new_deliveries(),
            (std::vector<std::string> { delivery("e", R"({"a":2,"b":1})", { 1 }), delivery("e", "null", { 1 }),
                delivery("e", R"("x")", { 1 }) }));

        // Unlistening an id nobody holds is not an error; after the real id is removed, an emit
        // reaches no one.
        EXPECT_EQ(app.invoke("unlisten", { { "event", "e" }, { "eventId", 12345u } }).body, "null");
        EXPECT_EQ(app.invoke("unlisten", { { "event", "e" }, { "eventId", id } }).body, "null");
        app.invoke("emit", { { "event", "e" } });
        EXPECT_TRUE(app.new_deliveries().empty());
    }

    TEST(EventCommands, ArgumentErrorsAndNativeNameCheck)
    {
        EventApp app;
        struct Case {
            std::string command;
            Json args;
            std::string error;
        };
        // Each bad argument is reported with the argument's name and the command; the emit_to case
        // with an unknown target kind and a bad name shows that only the target's error is
        // reported.
        const Case cases[] = {
            { "listen", { { "event", "a.b" }, { "target", { { "kind", "Any" } } }, { "handler", 1 } },
                "invalid args `event` for command `listen`: Event name must include only alphanumeric characters, `-`, "
                "`/`, "
                "`:` and `_`." },
            { "emit", { { "event", 5 } },
                "invalid args `event` for command `emit`: invalid type: integer `5`, expected a string" },
            // emit_to reads its target first.
            { "emit_to", { { "target", { { "kind", "Nowhere" } } }, { "event", "a b" } },
                "invalid args `target` for command `emit_to`: unknown variant `Nowhere`, expected one of `Any`, "
                "`AnyLabel`, "
                "`App`, `Window`, `Webview`, `WebviewWindow`" },
            { "emit_to", { { "target", { { "kind", "Window" } } }, { "event", "e" } },
                "invalid args `target` for command `emit_to`: missing field `label`" },
            { "listen", { { "event", "e" }, { "target", { { "kind", "Any" } } }, { "handler", -1 } },
                "invalid args `handler` for command `listen`: invalid value: integer `-1`, expected u32" },
            { "unlisten", { { "event", "e" } },
                "invalid args `eventId` for command `unlisten`: command unlisten missing required key eventId" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.command + " " + c.args.dump());
            auto const answer = app.invoke(c.command, c.args);
            EXPECT_FALSE(answer.ok);
            // The failure body is the message dumped as a JSON string, hence the comparison with
            // Json(c.error).dump().
            EXPECT_EQ(answer.body, Json(c.error).dump());
        }

        // Native emits check the name as well, with their own message wording; emit_to with a dot
        // in the name fails the same way.
        auto const native = emit(app.manager(), "bad name", nullptr);
        ASSERT_FALSE(native);
        EXPECT_EQ(
            native.error().text(), R"(only alphanumeric, '-', '/', ':', '_' permitted for event names: "bad name")");
        EXPECT_FALSE(emit_to(app.manager(), EventTarget::app(), "bad.name", nullptr));
    }

    TEST(SystemEvents, ResizeReachesWindowListenersButNotAnyLabel)
    {
        EventApp app;
        auto const window = app.listen("corvane://resize", EventTarget::window("main"), 1);
        app.listen("corvane://resize", EventTarget::any_label("main"), 2);
        auto const webview_window = app.listen("corvane://resize", EventTarget::webview_window("main"), 3);
        app.listen("corvane://resize", EventTarget::webview("main"), 4);
        auto const any = app.listen("corvane://resize", EventTarget::any(), 5);
        // Drops the listen scripts, so only the resize's deliveries are counted next.
        app.new_deliveries();

        // One resize gives one script addressed to the Window, WebviewWindow and Any listeners in
        // registration order; the AnyLabel and Webview listeners, ids 2 and 4, are left out.
        app.platform.resize(app.window_id(), { 1024, 700 });
        EXPECT_EQ(app.new_deliveries(),
            (std::vector<std::string> {
                delivery("corvane://resize", R"({"width":1024,"height":700})", { window, webview_window, any }) }));
    }

    TEST(SystemEvents, OnlyAWindowTargetedCloseListenerKeepsTheWindowOpen)
    {
        struct Case {
            EventTarget target;
            bool stays_open;
        };
        // Each case starts a fresh app, so one case's listener cannot hold another case's window.
        const Case cases[] = {
            { EventTarget::window("main"), true },
            { EventTarget::webview_window("main"), true },
            { EventTarget::app(), false },
            { EventTarget::any(), false },
            { EventTarget::any_label("main"), false },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(*to_json_text(c.target));
            EventApp app;
            app.listen("corvane://close-requested", c.target, 9);
            auto const window = app.window_id();
            app.platform.press_close_button(window);
            app.platform.pump_until_idle();
            // Both the headless platform and the manager must agree on whether the window survived
            // the close button.
            EXPECT_EQ(app.platform.window(window) != nullptr, c.stays_open);
            EXPECT_EQ(app.manager().window("main").has_value(), c.stays_open);
        }
    }

    // A new document ends the page before it: its listeners go, so a close-request listener of
    // that page no longer holds the window, and a listen of that page completing after the commit
    // (its call arrived before) is neither sent nor recorded. The new page listens as before.
    TEST(SystemEvents, ANewDocumentEndsThePageListeners)
    {
        for (bool const reload : { true, false }) {
            SCOPED_TRACE(reload ? "reload" : "navigation");
            EventApp app;
            app.listen("corvane://close-requested", EventTarget::window("main"), 1);
            app.listen("e", EventTarget::any(), 2);
            // The page token before the new document, used below for a listen that arrives late
            // from the old page.
            auto const old_page = app.webview().page();
            app.new_deliveries();

            if (reload)
                app.platform.reload(app.webview_id());
            else
                app.platform.load_url(app.webview_id(), std::string(qdx::gateway_url()) + "?next");
            EXPECT_NE(app.webview().page(), old_page);
            auto const& scripts = app.platform.webview(app.webview_id())->evaluated_scripts;
            // The script count before the late listen; the listen must succeed yet evaluate
            // nothing and record no JS listener.
            auto const sent = scripts.size();
            auto const late = listen_js(app.webview(), old_page, *EventName::parse("corvane://close-requested"),
                EventTarget::window("main"), 3);
            ASSERT_TRUE(late) << late.error().text();
            app.platform.pump_until_idle();
            EXPECT_EQ(scripts.size(), sent);
            EXPECT_FALSE(app.manager().listeners().has_js_listener("corvane://close-requested", "main"));

            // The listener with id 2 belonged to the old page, so this emit reaches no one.
            ASSERT_TRUE(app.invoke("emit", { { "event", "e" } }).ok);
            EXPECT_EQ(app.new_deliveries(), std::vector<std::string> {});
            auto const fresh = app.listen("e", EventTarget::any(), 4);
            ASSERT_TRUE(app.invoke("emit", { { "event", "e" } }).ok);
            EXPECT_EQ(app.new_deliveries(), (std::vector<std::string> { delivery("e", "null", { fresh }) }));

            // A page whose window closes is gone as well: none of its listeners stay behind for a
            // later web view of the same label.
            app.listen("e", EventTarget::window("main"), 5);
            // The close-request listener went with the old page, so this press closes the window,
            // and the window-targeted "e" listener of the current page must go with it.
            auto const window = app.window_id();
            app.platform.press_close_button(window);
            app.platform.pump_until_idle();
            EXPECT_EQ(app.platform.window(window), nullptr);
            EXPECT_FALSE(app.manager().listeners().has_js_listener("e", "main"));
        }
    }

    TEST(SystemEvents, NativeListenersHearEveryWindowEventWithItsPayload)
    {
        std::vector<Heard> heard;
        // Registered before the loop starts, so the creation events of the main window and web
        // view are heard too.
        EventApp app([&](AppManager& manager) {
            for (auto name : { system_event::window_created, system_event::webview_created, system_event::resize,
                     system_event::move, system_event::focus, system_event::blur, system_event::scale_change,
                     system_event::theme_changed, system_event::close_requested }) {
                manager.listeners().listen(std::string(name), EventTarget::any(), [&heard, name](const Event& event) {
                    heard.push_back({ std::string(name), event.data });
                });
            }
        });
        // Created while the app started: the web view is announced while attached, the window by
        // the task that follows its creation.
        EXPECT_EQ(heard,
            (std::vector<Heard> { { "corvane://webview-created", R"({"label":"main"})" },
                { "corvane://window-created", R"({"label":"main"})" } }));

        heard.clear();
        auto const window = app.window_id();
        // Exact equality below also shows that none of these four actions emits resize, theme or
        // close-request events to the native listeners.
        app.platform.move(window, { 30, -40 });
        app.platform.focus(window, true);
        app.platform.focus(window, false);
        app.platform.change_scale_factor(window, 2.0);
        app.platform.pump_until_idle();

        std::vector<Heard> const expected {
            { "corvane://move", R"({"x":30,"y":-40})" },
            { "corvane://focus", "null" },
            { "corvane://blur", "null" },
            { "corvane://scale-change", R"({"scaleFactor":2.0,"size":{"width":1600,"height":1200}})" },
        };
        EXPECT_EQ(heard, expected);

        // The theme payload is checked by converting a ThemeChanged value directly: its event name
        // and the theme as a JSON string.
        auto const theme = window_event_args(runtime::ThemeChanged { runtime::Theme::Dark });
        ASSERT_TRUE(theme);
        EXPECT_EQ(theme->event, "corvane://theme-changed");
        EXPECT_EQ(theme->payload, R"("dark")");
    }

    TEST(SystemEvents, DragsOfAWebviewWindowReachItsLabelListeners)
    {
        EventApp app;
        auto const any_label = app.listen("corvane://drag-enter", EventTarget::any_label("main"), 1);
        auto const webview = app.listen("corvane://drag-enter", EventTarget::webview("main"), 2);
        app.listen("corvane://drag-enter", EventTarget::app(), 3);
        auto const over = app.listen("corvane://drag-over", EventTarget::webview("main"), 4);
        auto const drop = app.listen("corvane://drag-drop", EventTarget::window("main"), 5);
        auto const leave = app.listen("corvane://drag-leave", EventTarget::any_label("main"), 6);
        app.new_deliveries();

        using Kind = runtime::DragDropEvent::Kind;
        // Enter reaches the AnyLabel and Webview listeners but not the App one; the paths keep
        // their space and non-ASCII text, and positions are written as floating point numbers,
        // e.g. 10 as 10.0.
        app.platform.drag(app.webview_id(), { Kind::Enter, { "/tmp/a b.txt", "/tmp/ü" }, { 10, 20.5 } });
        app.platform.drag(app.webview_id(), { Kind::Over, {}, { 11, 21 } });
        app.platform.drag(app.webview_id(), { Kind::Drop, { "/tmp/a b.txt" }, { 12, 22 } });
        // A leave carries no paths or position, and its payload is "null".
        app.platform.drag(app.webview_id(), { Kind::Leave, {}, {} });
        EXPECT_EQ(app.new_deliveries(),
            (std::vector<std::string> {
                delivery("corvane://drag-enter",
                    R"({"paths":["/tmp/a b.txt","/tmp/ü"],"position":{"x":10.0,"y":20.5}})", { any_label, webview }),
                delivery("corvane://drag-over", R"({"position":{"x":11.0,"y":21.0}})", { over }),
                delivery(
                    "corvane://drag-drop", R"({"paths":["/tmp/a b.txt"],"position":{"x":12.0,"y":22.0}})", { drop }),
                delivery("corvane://drag-leave", "null", { leave }),
            }));

        // A path that is not UTF-8 cannot be written: that drag is not emitted at all.
        EXPECT_FALSE(window_event_args(runtime::DragDrop { { Kind::Drop, { "/tmp/\xff" }, {} } }));
    }

}
}
