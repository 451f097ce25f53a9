// Brings the window back when a library ends the process on purpose.
// WebKitGTK's launcher does so with a fatal GLib error (a trap, exit code
// 133) when the page's web process dies while it starts; no signal of the web
// view reports that case, and the process cannot go on after it. The fatal
// error is logged at ERROR, and after the page reload's back-off
// (app::ReloadBackoff, carried over the restart) the program starts itself
// again in place: the same process id, arguments and environment, every
// descriptor closed, so the single-instance claim passes to the new start.
#pragma once

#include <string_view>

namespace vyk::gui {

// Call once on the main thread before GLib can log: keeps the arguments and
// takes the back-off state an earlier start of this process left (the
// variable VYK_WINDOW_RESTART, removed from the environment at once).
void prepare_window_restart(int argc, char** argv);

// Called by the GLib log handler with a fatal message: logs why, waits the
// back-off and starts the program again. Returns only when that fails (the
// library then ends the process as before). Any thread; only the first call
// acts.
void restart_after_fatal_error(std::string_view domain, std::string_view message);

}  // namespace vyk::gui
