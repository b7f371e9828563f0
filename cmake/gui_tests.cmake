# Tests that need a display (the gui suites, and the package test's start of the installed
# program) run under their own Xvfb server, with software rendering and no GPU or accessibility
# bus. The server must not reset when its last client leaves: a test that opens its own X
# connection right after the previous test's clients closed theirs would otherwise find the
# server mid-reset and fail to connect.
set(QDX_XVFB_RUN xvfb-run -a -s "-screen 0 1280x1024x24 -noreset")
set(QDX_GUI_TEST_ENVIRONMENT
    "GDK_BACKEND=x11;NO_AT_BRIDGE=1;LIBGL_ALWAYS_SOFTWARE=1;WEBKIT_DISABLE_COMPOSITING_MODE=1;WEBKIT_DISABLE_DMABUF_RENDERER=1")

# The XDG data and cache folders of one test registration, under the build tree: what the
# application keeps there (the web views' cookies and site data) neither lands in the real home
# nor meets another test's, when tests run in parallel.
function(qdx_test_home_environment name out)
    set(home ${CMAKE_BINARY_DIR}/test-homes/${name})
    set(${out} "XDG_DATA_HOME=${home}/data;XDG_CACHE_HOME=${home}/cache" PARENT_SCOPE)
endfunction()
