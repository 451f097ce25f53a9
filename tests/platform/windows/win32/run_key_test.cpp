// The Run-key entry, under a key of the test's own in the user's registry.
#include "platform/windows/win32/run_key.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/windows/command_line.hpp"
#include "platform/windows/win32/wide.hpp"
#include "support/result_text.hpp"

namespace vyk::platform::win32 {
namespace {

// Each test process works under its own key in HKEY_CURRENT_USER, and TearDown deletes the whole
// tree so nothing is left behind.
class Win32RunKey : public ::testing::Test {
 protected:
  void TearDown() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str()); }

  // Reads a value directly from the registry: nullopt when it is absent or cannot be read, a
  // marker text when it is not REG_SZ.
  std::optional<std::wstring> stored(const std::wstring& value) const {
    wchar_t data[1024] = {};
    // RegGetValueW takes and returns the size in bytes, not in characters.
    DWORD size = sizeof data;
    DWORD type = 0;
    // RRF_RT_ANY accepts any value type, so the type is checked afterwards.
    if (::RegGetValueW(HKEY_CURRENT_USER, key_.c_str(), value.c_str(), RRF_RT_ANY, &type, data, &size) !=
        ERROR_SUCCESS) {
      return std::nullopt;
    }
    if (type != REG_SZ) return L"(not REG_SZ)";
    return std::wstring(data);
  }

  std::wstring key_ = L"Software\\VYK Zelt Tests\\Run-" + std::to_wstring(::GetCurrentProcessId());
};

TEST_F(Win32RunKey, EnableWritesTheQuotedCommandAndDisableRemovesIt) {
  const std::string command = windows::run_key_command("C:\\Users\\Ann Lee\\VYK Zelt\\vyk-zelt.exe", {"--minimised"});
  auto entry = make_run_key_entry(key_, "example.vykzelt.app", command);

  auto state = entry->is_enabled();
  EXPECT_EQ(testing::value_of(state), false) << testing::error_of(state).value_or("");
  EXPECT_TRUE(entry->disable().ok());  // nothing there: still success

  ASSERT_TRUE(entry->enable().ok());
  EXPECT_EQ(testing::value_of(entry->is_enabled()), true);
  EXPECT_EQ(stored(L"example.vykzelt.app"), L"\"C:\\Users\\Ann Lee\\VYK Zelt\\vyk-zelt.exe\" --minimised");
  // A second enable overwrites the value instead of adding another.
  ASSERT_TRUE(entry->enable().ok());  // again: the same single value
  EXPECT_EQ(stored(L"example.vykzelt.app"), widen(command));

  EXPECT_TRUE(entry->disable().ok());
  EXPECT_EQ(testing::value_of(entry->is_enabled()), false);
  EXPECT_EQ(stored(L"example.vykzelt.app"), std::nullopt);
}

TEST_F(Win32RunKey, AnEntryThatCannotBeReadIsAnErrorWithText) {
  auto entry = make_run_key_entry(key_, "example.vykzelt.app", "\"C:\\vyk.exe\"");
  // A REG_DWORD under the entry's name cannot be read as a command.
  const DWORD not_a_command = 1;
  ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, key_.c_str(), L"example.vykzelt.app", REG_DWORD, &not_a_command,
                              sizeof not_a_command),
            ERROR_SUCCESS);
  const auto state = entry->is_enabled();
  ASSERT_FALSE(state.ok());
  // The error text mentions the Run key so that it can be told apart.
  EXPECT_NE(state.error().message().find("Run key"), std::string::npos) << state.error().message();
  EXPECT_TRUE(entry->enable().ok());  // a fresh command replaces it
  EXPECT_EQ(testing::value_of(entry->is_enabled()), true);
}

}  // namespace
}  // namespace vyk::platform::win32
