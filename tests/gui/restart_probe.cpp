// restart_probe COUNT_FILE FAILS MESSAGE: starts as the program's window
// does (the restart prepared, GLib's messages forwarded to the log) and
// prints "start {process name}". It counts its starts in COUNT_FILE; each of
// the first FAILS starts then ends on a fatal GLib error with MESSAGE, as
// WebKitGTK's launcher does when the web process dies while it starts; a
// later start exits 0.
#include <glib.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "gui/log_forwarding.hpp"
#include "gui/window_restart.hpp"
#include "log/logging.hpp"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  vyk::log::install();
  vyk::gui::prepare_window_restart(argc, argv);
  vyk::gui::forward_library_logs();
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  std::printf("start %s\n", name.c_str());
  std::fflush(stdout);

  int starts = 0;
  std::ifstream(argv[1]) >> starts;
  std::ofstream(argv[1]) << ++starts;
  if (starts <= std::stoi(argv[2])) g_log("probe", G_LOG_LEVEL_ERROR, "%s", argv[3]);
  return 0;
}
