// Forwards what wxWidgets and GLib (GTK, WebKit) log into the program's own
// log, under the targets "wx" and "glib::{domain}", so nothing pops up a
// message box and every line has the program's form. A fatal GLib error
// (which ends the process) starts the window again (gui/window_restart.hpp).
// Call once on the main thread before the application is built; the
// forwarding is thread-safe.
#pragma once

#include <string>

namespace vyk::gui {

void forward_library_logs();

// The text of the last error wxWidgets reported; empty when there was none.
std::string last_library_error();

}  // namespace vyk::gui
