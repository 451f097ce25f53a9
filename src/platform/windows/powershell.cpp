/*
 * Builds the argument list for a windowless PowerShell run without a profile, with the script
 * passed as one argument.
 */
#include "platform/windows/powershell.hpp"

namespace vyk::platform::windows {

std::vector<std::string> hidden_powershell_command(std::string_view script) {
  return {"powershell", "-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden", "-Command", std::string(script)};
}

}  // namespace vyk::platform::windows
