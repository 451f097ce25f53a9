// Brings the window back when its web process dies while it starts.
// WebKitGTK's launcher then ends the process with a fatal GLib error (a
// trap, exit code 133); no signal of the web view reports that case, and the
// process cannot go on after it. For that failure alone
// (app::decide_restart) the program starts itself again in place at once:
// the same process id, arguments and environment, every descriptor closed,
// so the single-instance claim passes to the new start. The new start waits
// the page reload's back-off (carried over in VYK_WINDOW_RESTART with the
// count of restarts and the process's name, which it takes back) before it
// goes on; nothing waits inside the log handler. After
// app::kMaxRestartsInARow restarts without the page staying up, the program
// gives up: one ERROR on standard error and exit code 101.
#pragma once

#include <string_view>

namespace vyk::gui {

// Call once on the main thread at start, before GLib can log: keeps the
// arguments and takes the state an earlier start of this process left (the
// variable VYK_WINDOW_RESTART, removed from the environment at once); after
// a restart it gives the process its name back and waits the back-off.
void prepare_window_restart(int argc, char** argv);

// Called by the GLib log handler with a fatal message. Returns when the
// message is no start failure of the web process (the library then ends the
// process as before), or when the new start could not be made; otherwise
// it does not return. Any thread; only the first call acts.
void restart_after_fatal_error(std::string_view domain, std::string_view message);

}  // namespace vyk::gui
