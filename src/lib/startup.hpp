// Start-up of the program, on the main thread.
#pragma once

namespace vyk::startup {

// Runs start-up and then the program; never returns. Fatal start-up errors go
// to standard error and end the process with exit code 101.
[[noreturn]] void run(int argc, char** argv);

}  // namespace vyk::startup
