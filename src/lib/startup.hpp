// Start-up of the program, on the main thread.
#pragma once

#include "lib/shell_start.hpp"

namespace vyk::startup {

// Runs start-up and then the desktop shell; never returns. In order: the
// process start instant, logging, the application identity, the
// single-instance claim (a second launch hands its arguments to the running
// copy and exits 0), the configuration and its start line, then the shell. Fatal start-up errors go to standard error
// and end the process with exit code 101.
[[noreturn]] void run(int argc, char** argv, const shell::ShellEntry& shell);

}  // namespace vyk::startup
