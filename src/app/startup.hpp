// Start-up of the program, on the main thread.
#pragma once

#include "app/shell_start.hpp"

namespace vyk::app {

// Runs start-up and then the desktop shell; never returns. In order: the
// process start instant, logging, the application identity, the
// single-instance claim (a second launch hands its arguments to the running
// copy and exits 0), the configuration and its start line, the legacy
// clean-up on a thread of its own (not waited for), then the shell. Fatal
// start-up errors go to standard error and end the process with exit code 101.
[[noreturn]] void run(int argc, char** argv, const app::ShellEntry& shell);

}  // namespace vyk::app
