// Command lines of the PowerShell scripts the Windows sources run. Pure,
// thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vyk::platform::windows {

// "powershell" running `script` with no profile, no prompt and no window
// (program first).
std::vector<std::string> hidden_powershell_command(std::string_view script);

}  // namespace vyk::platform::windows
