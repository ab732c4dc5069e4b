// Global: the system's own stylesheet for the views that the browser client builds (header,
// payments view with its add form and table, sign-in view).
//
// global_design() renders the style tree once per process, on first use (thread-safe), and
// returns the same constant text to every caller afterwards; the reference stays valid for
// the life of the process. Building it cannot fail.
#pragma once

#include <string>

namespace design {

// Font size, in pixels, of the sign-out button and of the table head cells.
inline constexpr int icon_font_size = 32;

const std::string& global_design();

}  // namespace design
