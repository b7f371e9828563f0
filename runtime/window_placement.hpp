// Fixing a new window's size and position before it exists, when it is to be centred or kept
// inside its monitor's work area.
#pragma once

#include "base/geometry.hpp"
#include "runtime/window_attributes.hpp"

namespace corvane::runtime {

// Sets the attributes' inner size and position for `monitor` (the primary one, or the one
// holding the requested position): the size is the requested one (800 × 600 by default) in the
// monitor's scale, clamped by the size constraints, shrunk to fit the work area less the
// margins when overflow is prevented, and the window is centred on the monitor when asked.
// Does nothing when neither centring nor overflow prevention applies.
void place_window(WindowAttributes& attributes, const Monitor& monitor);

}
