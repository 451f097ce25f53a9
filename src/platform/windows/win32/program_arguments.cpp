/*
 * Gets the arguments after the program name from the wide command line, narrowed, rather than from
 * argv.
 */
#include "platform/program_arguments.hpp"

#include <windows.h>
// windows.h first
#include <shellapi.h>

#include <algorithm>

#include "platform/windows/win32/wide.hpp"

namespace vyk::platform {

std::vector<std::string> program_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  // If parsing fails, argv is used instead; min stops argc 0 from skipping past its end.
  if (wide == nullptr) return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(win32::narrow(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

}  // namespace vyk::platform
