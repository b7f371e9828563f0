// qdx-desktop as a user meets it: the real program, built against a loopback gateway, started as
// its own process on the X server of xvfb-run. The tests read the window from the X server, ask
// it to close the way a window manager does, press keys on it, kill its web content process, and
// start it with no display at all.
#include "tests/program/child_process.hpp"
#include "tests/program/gateway_stand_in.hpp"

#include <gtest/gtest.h>
#include <memory>

// Xlib defines macros such as None and Bool that clash with GoogleTest's names: it comes last.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// clang-format on

namespace qdx::test {
namespace {

    using namespace std::chrono_literals;

    constexpr std::string_view configured_user_agent
        = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 "
          "(KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36";
    constexpr std::string_view window_title = "QDX WA Gateway";

    // The machine running the tests is shared and slow: a cold WebKit start can take many seconds.
    constexpr auto page_deadline = 90s;
    constexpr std::chrono::milliseconds exit_deadline = 30s;

    struct DisplayCloser {
        void operator()(Display* display) const { XCloseDisplay(display); }
    };
    using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

    // Windows of other clients (an earlier launch, a web process) come and go while the tests walk
    // the tree; Xlib's default handler ends the process on the BadWindow such a walk then meets.
    // Here a vanished window only makes the request fail, which every caller already handles.
    int ignore_vanished_windows(Display*, XErrorEvent* error)
    {
        if (error->error_code == BadWindow || error->error_code == BadDrawable || error->error_code == BadMatch)
            return 0;
        char text[256] {};
        XGetErrorText(error->display, error->error_code, text, sizeof text);
        ADD_FAILURE() << "X error: " << text << " (request " << int(error->request_code) << ")";
        return 0;
    }

    DisplayPtr open_display()
    {
        XSetErrorHandler(ignore_vanished_windows);
        return DisplayPtr(XOpenDisplay(nullptr));
    }

    std::string window_name(Display* display, Window window)
    {
        // GTK sets both the legacy name and the UTF-8 _NET_WM_NAME; the legacy one is enough for
        // an ASCII title.
        char* name = nullptr;
        std::string result;
        if (XFetchName(display, window, &name) && name)
            result = name;
        if (name)
            XFree(name);
        return result;
    }

    std::optional<Window> find_window(Display* display, Window root, std::string_view title)
    {
        if (window_name(display, root) == title)
            return root;
        Window parent = 0;
        Window ignored = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, root, &ignored, &parent, &children, &count))
            return std::nullopt;
        std::optional<Window> found;
        for (unsigned int index = 0; index < count && !found; ++index)
            found = find_window(display, children[index], title);
        if (children)
            XFree(children);
        return found;
    }

    // The window shows up a little after the page request on a loaded machine: poll the X server.
    std::optional<Window> wait_for_window(Display* display, std::string_view title)
    {
        auto const deadline = Clock::now() + page_deadline;
        while (Clock::now() < deadline) {
            XSync(display, False);
            if (auto window = find_window(display, DefaultRootWindow(display), title)) {
                XWindowAttributes attributes {};
                if (XGetWindowAttributes(display, *window, &attributes) && attributes.map_state == IsViewable)
                    return window;
            }
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

    // What a window manager sends when the user presses the close button.
    void request_close(Display* display, Window window)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
    }

    // Presses Ctrl + `key` on `window` as a keyboard would: through the X server's XTEST, with the
    // input focus on the window (there is no window manager to give it).
    bool press_ctrl_and(Display* display, Window window, KeySym key)
    {
        int event = 0;
        int error = 0;
        int major = 0;
        int minor = 0;
        if (!XTestQueryExtension(display, &event, &error, &major, &minor))
            return false;
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, False);
        KeyCode const control = XKeysymToKeycode(display, XK_Control_L);
        KeyCode const code = XKeysymToKeycode(display, key);
        XTestFakeKeyEvent(display, control, True, CurrentTime);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XTestFakeKeyEvent(display, control, False, CurrentTime);
        XSync(display, False);
        return true;
    }

    // The web content process shares our standard error. When the program ends, that process
    // sometimes reports that its accessibility bus connection closed under it, and on a session
    // with no accessibility bus (the tests' private bus starts none) it says at start that it
    // cannot connect to one; that is the engine's own noise, not a message of ours, so exactly
    // those lines are set aside.
    std::string without_web_process_accessibility_noise(const std::string& text)
    {
        std::string kept;
        std::size_t start = 0;
        while (start < text.size()) {
            auto end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            auto const line = std::string_view(text).substr(start, end - start);
            bool const noise = line.find("(WebKitWebProcess:") != std::string_view::npos
                && (line.find("atspi") != std::string_view::npos || line.find("Can't connect to a11y bus") != std::string_view::npos);
            if (!noise && !line.empty()) {
                kept.append(line);
                kept.push_back('\n');
            }
            start = end + 1;
        }
        return kept;
    }

    class Program : public ::testing::Test {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(gateway.ready()) << "cannot listen on 127.0.0.1:" << QDX_PROGRAM_TEST_PORT;
            display = open_display();
            ASSERT_TRUE(display) << "no X server: run under xvfb-run";
        }

        // Starts the program and waits until its page has loaded; returns the main window.
        Window start_and_load()
        {
            program = std::make_unique<ChildProcess>(QDX_PROGRAM, environment_with({}));
            EXPECT_TRUE(program->started());
            auto loaded = gateway.wait_for("/loaded", 1, page_deadline);
            EXPECT_TRUE(loaded) << "the page never finished loading; " << describe(program->wait(0ms))
                                << "; standard error:\n"
                                << program->standard_error();
            auto window = wait_for_window(display.get(), window_title);
            EXPECT_TRUE(window) << "no mapped window titled \"" << window_title << "\"";
            return window.value_or(0);
        }

        GatewayStandIn gateway { QDX_PROGRAM_TEST_PORT };
        DisplayPtr display;
        std::unique_ptr<ChildProcess> program;
    };

    TEST_F(Program, LoadsTheGatewayLoginPageInItsWindowAndEndsCleanlyWhenClosed)
    {
        Window const window = start_and_load();
        ASSERT_NE(window, 0u);

        auto const login = gateway.wait_for("/login", 1, 0s);
        ASSERT_TRUE(login);
        EXPECT_EQ(login->method, "GET");
        EXPECT_EQ(login->header("user-agent"), configured_user_agent);
        EXPECT_EQ(gateway.count("/login"), 1u);

        // An 800 x 600 inside, with the menu bar above it.
        XWindowAttributes attributes {};
        ASSERT_TRUE(XGetWindowAttributes(display.get(), window, &attributes));
        EXPECT_EQ(attributes.width, 800);
        EXPECT_GT(attributes.height, 600);
        EXPECT_LT(attributes.height, 660);

        // Both parts of WM_CLASS are the application id, which the desktop entry's
        // StartupWMClass names, so the desktop ties the window to the entry and its icon; the
        // same on the window's group leader, which stands for the whole application.
        auto const class_of = [&](Window of) {
            XClassHint hint {};
            if (!XGetClassHint(display.get(), of, &hint))
                return std::pair<std::string, std::string>();
            std::pair<std::string, std::string> names(hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : "");
            XFree(hint.res_name);
            XFree(hint.res_class);
            return names;
        };
        auto const application_class = std::pair<std::string, std::string>("org.qadrix.desktop", "org.qadrix.desktop");
        EXPECT_EQ(class_of(window), application_class);
        XWMHints* hints = XGetWMHints(display.get(), window);
        ASSERT_TRUE(hints && (hints->flags & WindowGroupHint)) << "the window names no group leader";
        Window const leader = hints->window_group;
        XFree(hints);
        EXPECT_EQ(class_of(leader), application_class);

        request_close(display.get(), window);
        auto const status = program->wait(exit_deadline);
        ASSERT_TRUE(status && WIFEXITED(*status)) << describe(status);
        EXPECT_EQ(WEXITSTATUS(*status), 0);
        EXPECT_EQ(without_web_process_accessibility_noise(program->standard_error()), "") << program->standard_error();
        EXPECT_EQ(program->standard_output(), "");
    }

    TEST_F(Program, CtrlQQuitsWithStatus0)
    {
        Window const window = start_and_load();
        ASSERT_NE(window, 0u);

        ASSERT_TRUE(press_ctrl_and(display.get(), window, XK_q)) << "the X server has no XTEST extension";
        auto const status = program->wait(exit_deadline);
        ASSERT_TRUE(status && WIFEXITED(*status)) << describe(status);
        EXPECT_EQ(WEXITSTATUS(*status), 0);
        EXPECT_EQ(without_web_process_accessibility_noise(program->standard_error()), "") << program->standard_error();
    }

    TEST_F(Program, ReloadsThePageWhenTheWebContentProcessDies)
    {
        Window const window = start_and_load();
        ASSERT_NE(window, 0u);

        // The /proc command name is cut to 15 bytes.
        auto const web_processes = descendants_named(program->pid(), "WebKitWebProces");
        ASSERT_EQ(web_processes.size(), 1u) << "web content processes of the program";
        ::kill(web_processes.front(), SIGKILL);

        auto const reload = gateway.wait_for("/login", 2, page_deadline);
        ASSERT_TRUE(reload) << "the page was not requested again";
        EXPECT_EQ(reload->header("user-agent"), configured_user_agent);
        EXPECT_TRUE(gateway.wait_for("/loaded", 2, page_deadline)) << "the reloaded page never finished loading";
        EXPECT_TRUE(program->running()) << describe(program->wait(0ms));
        EXPECT_EQ(find_window(display.get(), DefaultRootWindow(display.get()), window_title), window);

        request_close(display.get(), window);
        auto const status = program->wait(exit_deadline);
        ASSERT_TRUE(status && WIFEXITED(*status)) << describe(status);
        EXPECT_EQ(WEXITSTATUS(*status), 0);
    }

    // A scratch folder for one test, removed at the end.
    struct ScratchFolder {
        ScratchFolder()
        {
            char name[] = "/tmp/qdx-program-home-XXXXXX";
            if (::mkdtemp(name))
                path = name;
        }
        ~ScratchFolder()
        {
            std::error_code error;
            if (!path.empty())
                std::filesystem::remove_all(path, error);
        }
        ScratchFolder(const ScratchFolder&) = delete;
        ScratchFolder& operator=(const ScratchFolder&) = delete;
        std::filesystem::path path;
    };

    // The path of the first request under `prefix` (its remainder, percent-decoded), waiting for
    // the page's "/loaded" beacon number `times`.
    std::optional<std::string> reported(const GatewayStandIn& gateway, std::string_view prefix, std::size_t times)
    {
        if (!gateway.wait_for("/loaded", times, page_deadline))
            return std::nullopt;
        std::size_t seen = 0;
        for (auto const& request : gateway.requests()) {
            if (!request.path.starts_with(prefix) || ++seen < times)
                continue;
            std::string decoded;
            auto const rest = std::string_view(request.path).substr(prefix.size());
            for (std::size_t index = 0; index < rest.size(); ++index) {
                if (rest[index] == '%' && index + 2 < rest.size()) {
                    decoded.push_back(static_cast<char>(std::stoi(std::string(rest.substr(index + 1, 2)), nullptr, 16)));
                    index += 2;
                } else {
                    decoded.push_back(rest[index]);
                }
            }
            return decoded;
        }
        return std::nullopt;
    }

    // One launch of `program` with `environment` until its page has reported, then closed the
    // way a window manager closes it. Answers what the page reported under `prefix`.
    std::optional<std::string> launch_and_close(Display* display, const GatewayStandIn& gateway, const std::string& program,
        const std::vector<std::string>& environment, std::string_view prefix, std::size_t launch)
    {
        ChildProcess child(program, environment);
        EXPECT_TRUE(child.started());
        auto const report = reported(gateway, prefix, launch);
        EXPECT_TRUE(report) << "launch " << launch << " never reported; " << describe(child.wait(0ms))
                            << "; standard error:\n"
                            << child.standard_error();
        auto const window = wait_for_window(display, window_title);
        EXPECT_TRUE(window);
        if (window)
            request_close(display, *window);
        auto const status = child.wait(exit_deadline);
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << describe(status);
        return report;
    }

    // The page remembers a session the way a web application does, in a cookie that outlives the
    // browser and in local storage, and reports what it found at its start.
    constexpr std::string_view remembering_page = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>QDX WA Gateway</title></head>
<body><script>
const found = (document.cookie || "-") + "/" + (localStorage.getItem("session") || "-");
document.cookie = "session=kept; max-age=31536000; path=/; SameSite=Lax";
localStorage.setItem("session", "kept");
fetch("/found/" + encodeURIComponent(found), { cache: "no-store" })
    .finally(() => fetch("/loaded", { cache: "no-store" }));
</script></body></html>
)";

    TEST(ProgramLaunches, TheSessionOutlivesARestart)
    {
        GatewayStandIn gateway(QDX_PROGRAM_TEST_PORT, std::string(remembering_page));
        ASSERT_TRUE(gateway.ready()) << "cannot listen on 127.0.0.1:" << QDX_PROGRAM_TEST_PORT;
        DisplayPtr display = open_display();
        ASSERT_TRUE(display) << "no X server: run under xvfb-run";
        ScratchFolder home;
        ASSERT_FALSE(home.path.empty());
        auto const environment = environment_with({},
            { "XDG_DATA_HOME=" + (home.path / "data").string(), "XDG_CACHE_HOME=" + (home.path / "cache").string() });

        EXPECT_EQ(launch_and_close(display.get(), gateway, QDX_PROGRAM, environment, "/found/", 1), "-/-");
        auto const first_login = gateway.wait_for("/login", 1, 0s);
        ASSERT_TRUE(first_login);
        EXPECT_EQ(first_login->header("cookie"), "");
        // The store is the application's, under the data directory given.
        EXPECT_TRUE(std::filesystem::is_regular_file(home.path / "data/org.qadrix.desktop/cookies.sqlite"));

        EXPECT_EQ(launch_and_close(display.get(), gateway, QDX_PROGRAM, environment, "/found/", 2), "session=kept/kept");
        auto const second_login = gateway.wait_for("/login", 2, 0s);
        ASSERT_TRUE(second_login);
        EXPECT_EQ(second_login->header("cookie"), "session=kept");
    }

    // The page asks for its resource directory and reports the answer or the error.
    constexpr std::string_view resources_page = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>QDX WA Gateway</title></head>
<body><script>
window.__CORVANE_INTERNALS__.invoke("plugin:path|resolve_directory", { directory: 11 })
    .then((folder) => "ok:" + folder, (error) => "error:" + error)
    .then((answer) => fetch("/resources/" + encodeURIComponent(answer), { cache: "no-store" }))
    .finally(() => fetch("/loaded", { cache: "no-store" }));
</script></body></html>
)";

    TEST(ProgramLaunches, InstalledItFindsItsResourceDirectory)
    {
        // The build tree installed into a staging prefix (the test's fixture), with the program
        // built against the loopback gateway beside the installed one: its launcher in bin, its
        // window program in libexec/qdx-desktop.
        std::filesystem::path const prefix = QDX_STAGED_PREFIX;
        ASSERT_TRUE(std::filesystem::is_regular_file(prefix / "bin/qdx-desktop")) << "no staged install in " << prefix;
        ASSERT_TRUE(std::filesystem::is_regular_file(prefix / "libexec/qdx-desktop/qdx-desktop-ui")) << "no staged window program";
        auto const program = prefix / "bin/qdx-desktop-loopback";
        std::filesystem::copy_file(QDX_PROGRAM, program, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(std::string(QDX_PROGRAM) + "-ui", prefix / "libexec/qdx-desktop/qdx-desktop-loopback-ui",
            std::filesystem::copy_options::overwrite_existing);

        GatewayStandIn gateway(QDX_PROGRAM_TEST_PORT, std::string(resources_page));
        ASSERT_TRUE(gateway.ready()) << "cannot listen on 127.0.0.1:" << QDX_PROGRAM_TEST_PORT;
        DisplayPtr display = open_display();
        ASSERT_TRUE(display) << "no X server: run under xvfb-run";

        auto const answer = launch_and_close(display.get(), gateway, program.string(), environment_with({}), "/resources/", 1);
        std::error_code error;
        auto const resources = std::filesystem::canonical(prefix / "share/qdx-desktop", error);
        ASSERT_FALSE(error) << "the staged install has no share/qdx-desktop: " << error.message() << "; the program answered "
                            << answer.value_or("nothing");
        EXPECT_EQ(answer, "ok:" + resources.string());
        EXPECT_TRUE(std::filesystem::is_regular_file(resources / "org.qadrix.desktop.png"));
    }

    // With the gateway down at start, the window waits on a page of ours and tries again by
    // itself: once the gateway answers, its page is requested and loads with nobody touching the
    // window, and nothing is written to standard error on the way.
    TEST(ProgramStart, LoadsTheGatewayPageByItselfOnceTheGatewayAnswers)
    {
        DisplayPtr display = open_display();
        ASSERT_TRUE(display) << "no X server: run under xvfb-run";
        ChildProcess program(QDX_PROGRAM, environment_with({}));
        ASSERT_TRUE(program.started());
        auto const window = wait_for_window(display.get(), window_title);
        ASSERT_TRUE(window) << "no mapped window titled \"" << window_title << "\"";
        // Long enough for the first load to have failed on the closed port.
        std::this_thread::sleep_for(5s);
        ASSERT_TRUE(program.running()) << describe(program.wait(0ms)) << "; standard error:\n" << program.standard_error();

        GatewayStandIn gateway { QDX_PROGRAM_TEST_PORT };
        ASSERT_TRUE(gateway.ready()) << "cannot listen on 127.0.0.1:" << QDX_PROGRAM_TEST_PORT;
        auto const login = gateway.wait_for("/login", 1, page_deadline);
        ASSERT_TRUE(login) << "the gateway's page was never asked for again";
        EXPECT_EQ(login->header("user-agent"), configured_user_agent);
        EXPECT_TRUE(gateway.wait_for("/loaded", 1, page_deadline)) << "the gateway's page never finished loading";
        EXPECT_EQ(find_window(display.get(), DefaultRootWindow(display.get()), window_title), window);

        request_close(display.get(), *window);
        auto const status = program.wait(exit_deadline);
        ASSERT_TRUE(status && WIFEXITED(*status)) << describe(status);
        EXPECT_EQ(WEXITSTATUS(*status), 0);
        EXPECT_EQ(without_web_process_accessibility_noise(program.standard_error()), "") << program.standard_error();
        EXPECT_EQ(program.standard_output(), "");
    }

    TEST(ProgramStart, WithoutADisplayEndsWithStatus101AndTheFixedText)
    {
        ChildProcess program(QDX_PROGRAM, environment_with({ "DISPLAY", "WAYLAND_DISPLAY" }, { "GDK_BACKEND=x11" }));
        ASSERT_TRUE(program.started());
        auto const status = program.wait(exit_deadline);
        ASSERT_TRUE(status && WIFEXITED(*status)) << describe(status);
        EXPECT_EQ(WEXITSTATUS(*status), 101);
        EXPECT_EQ(program.standard_error(),
            "error while running corvane application: runtime error: failed to create window\n");
        EXPECT_EQ(program.standard_output(), "");
    }

}
}
