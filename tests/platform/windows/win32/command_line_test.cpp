// The quoting read back by the system's own parser, and a child started
// through it.
#include "platform/windows/command_line.hpp"

#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows/win32/wide.hpp"

namespace vyk::platform::windows {
namespace {

TEST(Win32CommandLine, TheSystemParserReadsEveryArgumentBackUnchanged) {
  // Each argument tests one quoting case: empty, spaces, embedded quotes, backslashes before a
  // quote, trailing backslashes, tab and newline, a UNC prefix and non-ASCII text.
  const std::vector<std::string> argv = {"prog",          "",          "two words",          "say \"hi\"",
                                         "a\\\\\"b",      "C:\\dir\\", "C:\\dir with\\",     "tab\tand\nline",
                                         "\\\\server\\x", "trail\\\\", "é ü 日本 \"quoted\""};
  int count = 0;
  // The UTF-8 line is widened to UTF-16 because CommandLineToArgvW takes a wide string; each
  // parsed argument is narrowed back for comparison.
  wchar_t** parsed = ::CommandLineToArgvW(win32::widen(command_line(argv)).c_str(), &count);
  ASSERT_NE(parsed, nullptr);
  std::vector<std::string> back;
  for (int i = 0; i < count; ++i) back.push_back(win32::narrow(parsed[i]));
  ::LocalFree(parsed);
  EXPECT_EQ(back, argv);
}

}  // namespace
}  // namespace vyk::platform::windows
