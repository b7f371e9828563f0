# Tests that need a display (the gui suites, and the package test's start of the installed
# program) run under their own Xvfb server, with software rendering and no GPU or accessibility
# bus. The server must not reset when its last client leaves: a test that opens its own X
# connection right after the previous test's clients closed theirs would otherwise find the
# server mid-reset and fail to connect.
set(QDX_XVFB_RUN xvfb-run -a -s "-screen 0 1280x1024x24 -noreset")
set(QDX_GUI_TEST_ENVIRONMENT
    "GDK_BACKEND=x11;NO_AT_BRIDGE=1;LIBGL_ALWAYS_SOFTWARE=1;WEBKIT_DISABLE_COMPOSITING_MODE=1;WEBKIT_DISABLE_DMABUF_RENDERER=1")

# A private session bus that starts no services: a name nobody on the bus owns stays unowned,
# whatever notification server or portal the machine has installed. Tests that need a session
# bus run under QDX_SESSION_BUS_RUN, never under a bare dbus-run-session.
set(QDX_SESSION_BUS_CONFIG ${QDX_SOURCE_ROOT}/tests/env/session-bus.conf)
set(QDX_SESSION_BUS_RUN dbus-run-session --config-file=${QDX_SESSION_BUS_CONFIG} --)

# The same tests where users are: inside GNOME's compositor (mutter, headless, a 1280x800
# virtual monitor) on that private bus with a private XDG_RUNTIME_DIR (tests/env/compositor-run).
# QDX_COMPOSITOR_RUN puts the program on GTK's Wayland backend, QDX_COMPOSITOR_X11_RUN on X11
# through mutter's Xwayland (mutter is the window manager there); the rig sets GDK_BACKEND
# itself. Tests registered under either carry the label "compositor".
set(QDX_COMPOSITOR_RUN ${QDX_SOURCE_ROOT}/tests/env/compositor-run --)
set(QDX_COMPOSITOR_X11_RUN ${QDX_SOURCE_ROOT}/tests/env/compositor-run --x11 --)
# GTK's settings come from GSettings on Wayland: kept in memory, they are the defaults, never the
# machine user's, and nothing tries to start the settings service on a bus that starts nothing.
set(QDX_COMPOSITOR_TEST_ENVIRONMENT
    "NO_AT_BRIDGE=1;LIBGL_ALWAYS_SOFTWARE=1;WEBKIT_DISABLE_COMPOSITING_MODE=1;WEBKIT_DISABLE_DMABUF_RENDERER=1;GSETTINGS_BACKEND=memory")

# The XDG data and cache folders of one test registration, under the build tree: what the
# application keeps there (the web views' cookies and site data) neither lands in the real home
# nor meets another test's, when tests run in parallel.
function(qdx_test_home_environment name out)
    set(home ${CMAKE_BINARY_DIR}/test-homes/${name})
    set(${out} "XDG_DATA_HOME=${home}/data;XDG_CACHE_HOME=${home}/cache" PARENT_SCOPE)
endfunction()

# One test under the compositor: `name` runs COMMAND under QDX_COMPOSITOR_RUN, or with X11 under
# QDX_COMPOSITOR_X11_RUN; FILTER is a gtest filter for what cannot work on that backend (the
# caller says why beside it). Each test has XDG data and cache folders of its own.
function(qdx_compositor_test name)
    cmake_parse_arguments(TEST "X11" "TIMEOUT;FILTER" "COMMAND" ${ARGN})
    if(TEST_X11)
        set(run ${QDX_COMPOSITOR_X11_RUN})
    else()
        set(run ${QDX_COMPOSITOR_RUN})
    endif()
    set(command ${TEST_COMMAND})
    if(TEST_FILTER)
        list(APPEND command "--gtest_filter=${TEST_FILTER}")
    endif()
    add_test(NAME ${name} COMMAND ${run} ${command})
    qdx_test_home_environment(${name} home)
    set_tests_properties(${name} PROPERTIES
        LABELS compositor
        TIMEOUT ${TEST_TIMEOUT}
        ENVIRONMENT "${QDX_COMPOSITOR_TEST_ENVIRONMENT};${home}")
endfunction()
