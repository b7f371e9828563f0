// The window comes back, with the real program under a real compositor (mutter; on Wayland, or
// on X11 through its Xwayland, where the launch carries a startup id instead of a token): a
// window minimized (Ctrl+M) or hidden (Ctrl+H, which minimizes every window) is presented
// again, with the keyboard focus, when the user launches the application again or opens one of
// its links. The test plays the desktop with a full-screen "dock" window of its own. On Wayland
// a click on it yields an xdg-activation token that goes to the later launch in
// XDG_ACTIVATION_TOKEN, as a launcher hands it; on X11 the later launch carries a startup id in
// DESKTOP_STARTUP_ID whose time is the X server's, read just before the launch, as a launcher
// stamps it with the time of the click. Mutter gives the focus only to a window activated with
// such a token or a time newer than the user's last input, so the running instance must be
// handed the later launch's and use it. On Wayland keys and clicks are injected through
// mutter's remote-desktop interface on the test's private session bus, so they arrive as a
// keyboard's and a mouse's would; on X11 keys go in through XTEST. The page reports
// document.hasFocus() to the gateway stand-in whenever it changes.
#include "tests/program/child_process.hpp"
#include "tests/program/gateway_stand_in.hpp"

#include <cstdlib>
#include <functional>
#include <gdk/gdkwayland.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <initializer_list>
#include <memory>
#include <string>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace qdx::test {
namespace {

    using namespace std::chrono_literals;

    constexpr auto deadline = 60s;

    constexpr std::string_view focus_page = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>QDX WA Gateway</title></head>
<body><h1>Sign in</h1>
<script>
let last = null;
function report() {
  const focused = document.hasFocus();
  if (focused === last)
    return;
  last = focused;
  fetch("/focus/" + focused, { cache: "no-store" });
}
window.addEventListener("focus", report);
window.addEventListener("blur", report);
document.addEventListener("visibilitychange", report);
setInterval(report, 100);
report();
</script>
</body></html>
)";

    constexpr guint control_key = 0xffe3; // Control_L
    constexpr gint left_button = 0x110; // BTN_LEFT

    // Turns the test's own GTK loop (the dock) until `done` holds or the deadline passes.
    bool turn_until(const std::function<bool()>& done, Clock::duration timeout = deadline)
    {
        auto const end = Clock::now() + timeout;
        while (!done()) {
            if (Clock::now() >= end)
                return false;
            while (g_main_context_iteration(nullptr, FALSE)) { }
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    // The desktop's side: a full-screen window standing for the dock, under every other window,
    // and a remote-desktop session of mutter for keys and clicks.
    class Dock {
    public:
        Dock()
        {
            GError* error = nullptr;
            m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
            if (!m_bus) {
                m_failure = std::string("no session bus: ") + error->message;
                g_error_free(error);
                return;
            }
            if (auto reply = call("/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop", "CreateSession",
                    nullptr, G_VARIANT_TYPE("(o)"))) {
                gchar* path = nullptr;
                g_variant_get(reply, "(o)", &path);
                m_session = path;
                g_free(path);
                g_variant_unref(reply);
            }
            if (m_session.empty())
                return;
            if (auto reply = session_call("Start", nullptr))
                g_variant_unref(reply);

            m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
            gtk_window_set_title(GTK_WINDOW(m_window), "dock");
            gtk_widget_add_events(m_window, GDK_BUTTON_PRESS_MASK | GDK_PROPERTY_CHANGE_MASK);
            // Headless mutter handles injected input on its frame clock, and a virtual monitor
            // where nothing redraws may wait long for its next frame: the dock redraws on every
            // frame, so frames keep coming.
            if (wayland())
                gtk_widget_add_tick_callback(
                    m_window,
                    +[](GtkWidget* widget, GdkFrameClock*, gpointer) -> gboolean {
                        gtk_widget_queue_draw(widget);
                        return G_SOURCE_CONTINUE;
                    },
                    nullptr, nullptr);
            g_signal_connect(m_window, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) {
                ++*static_cast<int*>(data);
                return FALSE;
            }),
                &m_clicks);
            gtk_window_set_default_size(GTK_WINDOW(m_window), 320, 200);
            gtk_window_fullscreen(GTK_WINDOW(m_window));
            gtk_widget_show(m_window);
            // Until the compositor has shown it full screen.
            if (!turn_until([&] { return gtk_widget_get_allocated_width(m_window) > 320; }, 20s))
                m_failure = "the dock window was never shown full screen";
        }

        ~Dock()
        {
            if (m_window)
                gtk_widget_destroy(m_window);
            if (!m_session.empty()) {
                if (auto reply = session_call("Stop", nullptr))
                    g_variant_unref(reply);
            }
            if (m_bus)
                g_object_unref(m_bus);
        }

        const std::string& failure() const { return m_failure; }

        // Ctrl + `key` (a keysym) on whatever window has the keyboard focus.
        void press_control(guint key)
        {
            if (!wayland()) {
                // Keys injected through mutter's remote desktop did not reach the program's X
                // window in this rig; XTEST hands them to Xwayland's clients directly.
                Display* x = gdk_x11_display_get_xdisplay(gdk_display_get_default());
                for (auto const& [keysym, pressed] : { std::pair<KeySym, Bool> { XK_Control_L, True }, { key, True },
                         { key, False }, { XK_Control_L, False } })
                    XTestFakeKeyEvent(x, XKeysymToKeycode(x, keysym), pressed, CurrentTime);
                XFlush(x);
                return;
            }
            for (auto const& [keysym, pressed] :
                { std::pair { control_key, true }, { key, true }, { key, false }, { control_key, false } }) {
                if (auto reply = session_call("NotifyKeyboardKeysym", g_variant_new("(ub)", keysym, pressed)))
                    g_variant_unref(reply);
            }
            move(8, -8);
            move(-8, 8);
        }

        // A click of the primary button in the bottom left-hand corner of the screen.
        void click()
        {
            move(-5000, 5000);
            for (gboolean const pressed : std::initializer_list<gboolean> { 1, 0 }) {
                if (auto reply = session_call("NotifyPointerButton", g_variant_new("(ib)", left_button, pressed)))
                    g_variant_unref(reply);
            }
            // Headless mutter handles queued input on its next frame, and a pointer that does
            // not move draws none: a step out and back makes one.
            move(8, -8);
            move(-8, 8);
        }

        // The user clicks the dock's launcher and the desktop starts a launch: the click gives
        // the dock an input serial, and the token it asks for carries it. The application's
        // windows must be out of the way (mutter maximizes a window of its size).
        std::string launch_token()
        {
            if (!wayland()) {
                // The click makes the dock the window of the user's last input, so only a
                // launch stamped with a later time may take the focus from it.
                Display* x = gdk_x11_display_get_xdisplay(gdk_display_get_default());
                int const before = m_clicks;
                XTestFakeMotionEvent(x, -1, 5, 795, CurrentTime);
                XTestFakeButtonEvent(x, 1, True, CurrentTime);
                XTestFakeButtonEvent(x, 1, False, CurrentTime);
                XFlush(x);
                if (!turn_until([&] { return m_clicks > before; }, 20s)) {
                    ADD_FAILURE() << "the click did not reach the dock";
                    return {};
                }
                return startup_id();
            }
            int const before = m_clicks;
            // The compositor sometimes holds a lone click back until more input comes.
            bool clicked = false;
            for (int attempt = 0; attempt < 5 && !clicked; ++attempt) {
                click();
                clicked = turn_until([&] { return m_clicks > before; }, 2s);
            }
            // A click held back may still come; the token must carry the last one's serial.
            turn_until([] { return false; }, 1s);
            if (!clicked) {
                ADD_FAILURE() << "the click did not reach the dock";
                return {};
            }
            GdkAppLaunchContext* context = gdk_display_get_app_launch_context(gdk_display_get_default());
            GAppInfo* program
                = g_app_info_create_from_commandline(QDX_PROGRAM, "QDX Desktop", G_APP_INFO_CREATE_NONE, nullptr);
            gchar* token = g_app_launch_context_get_startup_notify_id(G_APP_LAUNCH_CONTEXT(context), program, nullptr);
            std::string result = token ? token : "";
            g_free(token);
            g_object_unref(program);
            g_object_unref(context);
            return result;
        }

        static bool wayland() { return GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default()); }

    private:
        // What an X11 launcher hands a launch it starts for a click: a startup id whose "_TIME"
        // suffix is the X server's time of the click; here the server's time now, after every
        // key the test sent, as a property change on the dock's window reports it.
        std::string startup_id()
        {
            guint32 const time = gdk_x11_get_server_time(gtk_widget_get_window(m_window));
            return "qdx-test-launch-" + std::to_string(++m_launches) + "_TIME" + std::to_string(time);
        }

        void move(double dx, double dy)
        {
            if (auto reply = session_call("NotifyPointerMotionRelative", g_variant_new("(dd)", dx, dy)))
                g_variant_unref(reply);
        }

        GVariant* call(const char* path, const char* interface, const char* method, GVariant* parameters,
            const GVariantType* reply_type = nullptr)
        {
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_sync(m_bus, "org.gnome.Mutter.RemoteDesktop", path, interface,
                method, parameters, reply_type, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
            if (!reply) {
                m_failure = std::string(method) + ": " + error->message;
                ADD_FAILURE() << m_failure;
                g_error_free(error);
            }
            return reply;
        }

        GVariant* session_call(const char* method, GVariant* parameters)
        {
            return call(m_session.c_str(), "org.gnome.Mutter.RemoteDesktop.Session", method, parameters);
        }

        GDBusConnection* m_bus { nullptr };
        std::string m_session;
        GtkWidget* m_window { nullptr };
        int m_clicks { 0 };
        int m_launches { 0 };
        std::string m_failure;
    };

    class WindowReturn : public ::testing::Test {
    protected:
        void SetUp() override
        {
            if (!std::getenv("WAYLAND_DISPLAY") && !std::getenv("DISPLAY"))
                GTEST_SKIP() << "needs mutter with its remote desktop: run under tests/env/compositor-run";
            ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "cannot connect to the compositor";
            ASSERT_TRUE(gateway.ready()) << "cannot listen on 127.0.0.1:" << QDX_PROGRAM_TEST_PORT;
            dock = std::make_unique<Dock>();
            ASSERT_EQ(dock->failure(), "");
        }

        void TearDown() override { dock.reset(); }

        // Until the page's last report says it has (or has not) the focus.
        bool wait_for_focus(bool focused)
        {
            auto const path = focused ? "/focus/true" : "/focus/false";
            return turn_until([&] {
                auto const requests = gateway.requests();
                for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
                    if (it->path.starts_with("/focus/"))
                        return it->path == path;
                }
                return false;
            });
        }

        // A later launch as the desktop starts it, with the token of a click on the dock;
        // it hands its request on and ends at once.
        void launch_again(const std::vector<std::string>& arguments)
        {
            auto const token = dock->launch_token();
            ASSERT_FALSE(token.empty()) << "the compositor gave no activation token";
            // Launchers hand the same text in the variable of the session's kind.
            auto const variable = Dock::wayland() ? "XDG_ACTIVATION_TOKEN=" : "DESKTOP_STARTUP_ID=";
            ChildProcess second(QDX_PROGRAM,
                environment_with({ "XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID" }, { variable + token }), arguments);
            ASSERT_TRUE(second.started());
            std::optional<int> status;
            ASSERT_TRUE(turn_until([&] { return (status = second.wait(0ms)).has_value(); }));
            ASSERT_TRUE(WIFEXITED(*status)) << describe(status);
            EXPECT_EQ(WEXITSTATUS(*status), 0);
            EXPECT_EQ(second.standard_error(), "");
        }

        GatewayStandIn gateway { QDX_PROGRAM_TEST_PORT, std::string(focus_page) };
        std::unique_ptr<Dock> dock;
    };

    TEST_F(WindowReturn, AMinimizedOrHiddenWindowComesBackFocusedOnALaterLaunchAndOnALink)
    {
        auto const running = std::make_unique<ChildProcess>(QDX_PROGRAM,
            environment_with({ "XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID" }), std::vector<std::string> {});
        ASSERT_TRUE(running->started());
        ASSERT_TRUE(turn_until([&] { return gateway.count("/focus/true") + gateway.count("/focus/false") > 0; }))
            << "the page never reported; standard error:\n"
            << running->standard_error();
        // Nothing handed the first launch a token, so on Wayland its window opened without the
        // focus; a later launch brings it forward too.
        launch_again({});
        ASSERT_TRUE(wait_for_focus(true)) << "a later launch did not focus the window";

        struct Case {
            char const* name;
            guint key;
            std::vector<std::string> arguments;
        };
        const Case cases[] = {
            { "minimized, launched again", 'm', {} },
            { "hidden, launched again", 'h', {} },
            { "minimized, link opened", 'm', { "qdx://open?id=1" } },
            { "hidden, link opened", 'h', { "qdx://open?id=2" } },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            dock->press_control(c.key);
            ASSERT_TRUE(wait_for_focus(false)) << "the window kept the focus";
            launch_again(c.arguments);
            ASSERT_TRUE(wait_for_focus(true)) << "the window did not come back with the focus";
        }
        EXPECT_EQ(running->standard_output(),
            "Deep link received: [\"qdx://open?id=1\"]\nDeep link received: [\"qdx://open?id=2\"]\n");
        EXPECT_TRUE(running->running()) << describe(running->wait(0ms));
        running->stop();
    }

}
}
