// Events of one window, as native listeners and the run callback see them, and the native
// events a backend reports before the runtime turns them into those.
#pragma once

#include "base/geometry.hpp"
#include "runtime/one_shot.hpp"
#include "runtime/window_attributes.hpp"

#include <string>
#include <variant>
#include <vector>

namespace corvane::runtime {

struct DragDropEvent {
    enum class Kind { Enter, Over, Drop, Leave };
    Kind kind { Kind::Leave };
    // Present for Enter and Drop only.
    std::vector<std::string> paths;
    PhysicalPoint position;
};

struct Resized {
    PhysicalSize size;
};
struct Moved {
    PhysicalPosition position;
};
struct Destroyed { };
struct Focused {
    bool focused {};
};
struct ScaleFactorChanged {
    double scale_factor {};
    PhysicalSize inner_size;
};
struct ThemeChanged {
    Theme theme {};
};
// A listener prevents the close by sending true; false, or nothing, lets it happen.
struct CloseRequested {
    OneShotSender<bool> prevent;
};
struct DragDrop {
    DragDropEvent event;
};

using WindowEvent = std::variant<Resized, Moved, CloseRequested, Destroyed, Focused, ScaleFactorChanged, DragDrop, ThemeChanged>;

// Events of a web view for its own listeners. No backend reports drags this way today; they
// arrive as window events of the web view's window.
using WebviewEvent = std::variant<DragDrop>;

// The close button was pressed: the runtime decides whether the window goes.
struct CloseButtonPressed { };

using NativeWindowEvent = std::variant<Resized, Moved, CloseButtonPressed, Destroyed, Focused, ScaleFactorChanged, ThemeChanged>;

}
