// Windows command lines: a child gets one text that its C runtime splits
// back into arguments (CommandLineToArgvW's rules). Pure and thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vyk::platform::windows {

// One argument as the runtime reads it back unchanged: as it stands when it
// is not empty and holds no space, tab, line break or double quote; else
// in double quotes, each quote escaped by a backslash and every run of
// backslashes before a quote (or the closing quote) doubled.
std::string quote_argument(std::string_view argument);

// The arguments joined by single spaces, each quoted as needed.
std::string command_line(const std::vector<std::string>& argv);

// The Run-key entry's command: the executable's path always in double
// quotes (a path with spaces must never be split), then the arguments.
std::string run_key_command(std::string_view executable, const std::vector<std::string>& arguments);

}  // namespace vyk::platform::windows
