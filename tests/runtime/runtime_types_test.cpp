/*
 * Tests runtime value types: the exact text and kind of runtime errors, rounding and saturation
 * when converting logical units to physical, window sizing and centring within a monitor's work
 * area, and scheme responders that answer only once and report a failure when dropped unanswered.
 */
#include "base/geometry.hpp"
#include "runtime/runtime_error.hpp"
#include "runtime/scheme_responder.hpp"
#include "runtime/window_placement.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace corvane::runtime {
namespace {

// Checks each error's own text, and its wrapped form, which adds the "runtime error: " prefix and
// is classed as Runtime.
TEST(RuntimeErrorText, IsExactInsideTheRuntimeErrorForm)
{
    struct Case {
        RuntimeError error;
        std::string_view text;
    };
    const Case cases[] = {
        { RuntimeError::create_webview("boom"), "failed to create webview: boom" },
        { RuntimeError::create_window(), "failed to create window" },
        { RuntimeError::invalid_label(), "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`." },
        { RuntimeError::failed_to_send_message(), "failed to send message to the webview" },
        { RuntimeError::failed_to_receive_message(), "failed to receive message from webview" },
        { RuntimeError::failed_to_get_monitor(), "failed to get monitor" },
        { RuntimeError::failed_to_get_cursor_position(), "failed to get cursor position" },
        { RuntimeError::event_loop_closed(), "the event loop has been closed" },
        { RuntimeError::invalid_proxy_url(), "Invalid proxy url" },
        { RuntimeError::window_not_found(), "window not found" },
        { RuntimeError::failed_to_remove_data_store(), "failed to remove data store" },
        { RuntimeError::webview_runtime_not_installed(), "Could not find the webview runtime, make sure it is installed" },
        { RuntimeError::json("expected value at line 1 column 1"), "JSON error: expected value at line 1 column 1" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.error.text(), c.text);
        EXPECT_EQ(c.error.error().text(), "runtime error: " + std::string(c.text));
        EXPECT_EQ(c.error.error().kind(), ErrorKind::Runtime);
    }
}

// Logical value times scale, rounded half away from zero. Sizes clamp negatives to 0, both types
// saturate at their maxima, and NaN becomes 0.
TEST(Units, PhysicalRoundsHalvesAwayFromZeroAndSaturates)
{
    struct Case {
        double logical;
        double scale;
        std::int32_t position;
        std::uint32_t size;
    };
    const Case cases[] = {
        { 100, 1.5, 150, 150 },
        { 0.5, 1.0, 1, 1 },
        { 2.5, 1.0, 3, 3 },
        { 333.25, 2.0, 667, 667 },
        { -0.5, 1.0, -1, 0 },
        { -2.5, 1.0, -3, 0 },
        { 1e12, 1.0, 2147483647, 4294967295u },
        { std::nan(""), 1.0, 0, 0 },
    };
    // Each case converts one value twice, as the x of a position and as the width of a size.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logical);
        EXPECT_EQ(to_physical(LogicalPosition { c.logical, 0 }, c.scale).x, c.position);
        EXPECT_EQ(to_physical(LogicalSize { c.logical, 0 }, c.scale).width, c.size);
    }
}

// The work area is 2880x1700 at (100,50) physical, which at scale 2 is 1440x850 at (50,25)
// logical. Centring the default 800x600 gives x = 50 + 640/2 = 370 and y = 25 + 250/2 = 150.
TEST(WindowPlacement, CentresAndKeepsInsideTheWorkArea)
{
    Monitor const retina { .name = "Built-in",
        .size = { 2880, 1800 },
        .position = { 100, 0 },
        .work_area_size = { 2880, 1700 },
        .work_area_position = { 100, 50 },
        .scale_factor = 2.0 };
    struct Case {
        const char* name;
        WindowAttributes attributes;
        LogicalSize size;
        std::optional<LogicalPosition> position;
    };
    // Builds default attributes with one change applied.
    auto make = [](auto change) {
        WindowAttributes attributes;
        change(attributes);
        return attributes;
    };
    const Case cases[] = {
        { "neither centre nor overflow: untouched", make([](auto& a) { a.inner_size = LogicalSize { 5000, 5000 }; }),
            { 5000, 5000 }, std::nullopt },
        { "centred at the default size", make([](auto& a) { a.center = true; }), { 800, 600 }, LogicalPosition { 370, 150 } },
        { "centred, clamped by the maximum", make([](auto& a) {
              // max_width 900 narrows the width first, so centring gives x = 50 + (1440 - 900)/2 =
              // 320 and y = 25 + 150/2 = 100.
              a.center = true;
              a.inner_size = LogicalSize { 1000, 700 };
              a.max_width = 900.0;
          }),
            { 900, 700 }, LogicalPosition { 320, 100 } },
        { "overflow prevented without margin", make([](auto& a) {
              a.inner_size = LogicalSize { 2000, 2000 };
              a.prevent_overflow = LogicalSize { 0, 0 };
          }),
            { 1440, 850 }, std::nullopt },
        { "overflow prevented with margins", make([](auto& a) {
              // Each margin is subtracted once per axis from the 1440x850 work area, giving
              // 1400x825; the position stays unset.
              a.inner_size = LogicalSize { 2000, 2000 };
              a.prevent_overflow = LogicalSize { 40, 25 };
          }),
            { 1400, 825 }, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowAttributes attributes = c.attributes;
        place_window(attributes, retina);
        EXPECT_EQ(attributes.inner_size, c.size);
        EXPECT_EQ(attributes.position, c.position);
    }
}

// Copies share one answer: the first respond on any copy wins and later ones return false. When
// the last copy is dropped unanswered, the callback gets nullopt, even if that happens on another
// thread.
TEST(SchemeResponder, AnswersOnceAndFailsTheRequestWhenDroppedUnanswered)
{
    std::vector<std::optional<SchemeResponse>> finished;
    {
        SchemeResponder responder([&](std::optional<SchemeResponse> response) { finished.push_back(std::move(response)); });
        SchemeResponder copy = responder;
        EXPECT_TRUE(copy.respond(SchemeResponse { .status = 204, .headers = {}, .body = {} }));
        EXPECT_FALSE(responder.respond(SchemeResponse { .status = 500, .headers = {}, .body = {} }));
    }
    {
        SchemeResponder dropped([&](std::optional<SchemeResponse> response) { finished.push_back(std::move(response)); });
        // A copy answered nowhere, dropped on another thread, as an abandoned command would.
        std::thread([copy = dropped] {}).join();
    }
    // Exactly one callback per responder: the 204 answer, then nullopt for the dropped one.
    ASSERT_EQ(finished.size(), 2u);
    ASSERT_TRUE(finished[0]);
    EXPECT_EQ(finished[0]->status, 204);
    EXPECT_FALSE(finished[1]);
}

}
}
