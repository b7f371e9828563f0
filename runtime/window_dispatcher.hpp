// WindowDispatcher: a cheap, copyable handle to one native window, usable from any thread.
// Each operation becomes a message for the main thread; queries wait for the answer (inline on
// the main thread), commands return once the message is on its way.
#pragma once

#include "base/geometry.hpp"
#include "base/result.hpp"
#include "runtime/ids.hpp"
#include "runtime/platform.hpp"
#include "runtime/window_store.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::runtime {

class RuntimeContext;

class WindowDispatcher {
public:
    WindowDispatcher(std::shared_ptr<RuntimeContext> context, WindowId id);

    WindowId id() const { return m_id; }

    Result<PhysicalSize> inner_size() const;
    Result<PhysicalSize> outer_size() const;
    Result<PhysicalPosition> inner_position() const;
    Result<PhysicalPosition> outer_position() const;
    Result<double> scale_factor() const;
    Result<bool> flag(WindowFlag flag) const;
    Result<std::string> title() const;
    Result<Theme> theme() const;
    Result<std::optional<Monitor>> current_monitor() const;
    Result<std::optional<Monitor>> primary_monitor() const;
    Result<std::vector<Monitor>> available_monitors() const;
    Result<std::optional<Monitor>> monitor_from_point(PhysicalPoint point) const;

    Result<void> set_title(std::string title) const;
    Result<void> set_flag(WindowFlag flag, bool on) const;
    Result<void> set_inner_size(LogicalSize size) const;
    Result<void> set_outer_position(LogicalPosition position) const;
    Result<void> set_size_constraints(std::optional<LogicalSize> min, std::optional<LogicalSize> max) const;
    Result<void> set_theme(std::optional<Theme> theme) const;
    Result<void> set_background_color(std::optional<Color> color) const;
    Result<void> set_icon(std::optional<RgbaImage> icon) const;

    // Asks listeners and the run callback first; any of them may prevent the close.
    Result<void> close() const;
    // Closes without asking.
    Result<void> destroy() const;
    // The listener receives events once the loop has processed the registration. Returns its id.
    Result<std::uint32_t> on_window_event(WindowEventListener listener) const;

private:
    // Every plain query and command is one member of the WindowSystem facet, forwarded to the
    // main thread by these two (call_facet): a query waits for the answer, a command does not.
    template <auto Member, typename... Args>
    auto query(Args... args) const;
    template <auto Member, typename... Args>
    Result<void> command(Args... args) const;
    // A query that reads more than the platform.
    template <typename T, typename Read>
    Result<T> query_with(Read read) const;

    std::shared_ptr<RuntimeContext> m_context;
    WindowId m_id;
};

}
