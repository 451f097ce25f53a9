// The program's own arguments as UTF-8, whatever the system's code page.
// Thread-safe.
#pragma once

#include <string>
#include <vector>

namespace vyk::platform {

// The arguments after the program's name: `argv` as it stands on Linux; on
// Windows the process's UTF-16 command line, split as its C runtime splits
// it, so names outside the code page arrive whole.
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace vyk::platform
