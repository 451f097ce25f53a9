/*
 * Turns launching at login on and off through one string value under a key in the current user's
 * registry hive. make_launch_at_login builds the command line from the program's own file and the
 * given arguments. RunKeyEntry checks, writes or deletes that value. When the program's file
 * cannot be found, Unavailable returns the same error from every call.
 */
#include "platform/launch_at_login.hpp"

#include <windows.h>

#include "platform/self_update.hpp"
#include "platform/windows/command_line.hpp"
#include "platform/windows/win32/run_key.hpp"
#include "platform/windows/win32/wide.hpp"

namespace vyk::platform {
namespace win32 {
namespace {

class RunKeyEntry final : public LaunchAtLogin {
 public:
  RunKeyEntry(std::wstring key, std::wstring value_name, std::wstring command)
      : key_(std::move(key)), value_name_(std::move(value_name)), command_(std::move(command)) {}

  // Only whether a string value exists is checked; its text is not compared with command_.
  Result<bool> is_enabled() override {
    const LSTATUS status =
        ::RegGetValueW(HKEY_CURRENT_USER, key_.c_str(), value_name_.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, nullptr);
    if (status == ERROR_SUCCESS) return true;
    if (status == ERROR_FILE_NOT_FOUND) return false;
    return Error("could not read the Run key: " + error_text(static_cast<DWORD>(status)));
  }

  Result<void> enable() override {
    HKEY key = nullptr;
    // Creates the key if it does not exist yet, opened only for setting values.
    LSTATUS status = ::RegCreateKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                       KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return Error("could not open the Run key: " + error_text(static_cast<DWORD>(status)));
    // The byte count includes the terminating NUL that REG_SZ stores. For example, "a.exe" takes 6
    // characters, which is 12 bytes.
    const auto bytes = static_cast<DWORD>((command_.size() + 1) * sizeof(wchar_t));
    status =
        ::RegSetValueExW(key, value_name_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(command_.c_str()), bytes);
    ::RegCloseKey(key);
    // The key is closed before the write's status is checked, so a failed write does not leave it
    // open.
    if (status != ERROR_SUCCESS) return Error("could not write the Run key: " + error_text(static_cast<DWORD>(status)));
    return {};
  }

  Result<void> disable() override {
    const LSTATUS status = ::RegDeleteKeyValueW(HKEY_CURRENT_USER, key_.c_str(), value_name_.c_str());
    // A value that is already gone counts as success, so disabling twice succeeds.
    if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return {};
    return Error("could not remove the Run key entry: " + error_text(static_cast<DWORD>(status)));
  }

 private:
  std::wstring key_;
  std::wstring value_name_;
  std::wstring command_;
};

class Unavailable final : public LaunchAtLogin {
 public:
  explicit Unavailable(std::string reason) : reason_(std::move(reason)) {}
  Result<bool> is_enabled() override { return Error(reason_); }
  Result<void> enable() override { return Error(reason_); }
  Result<void> disable() override { return Error(reason_); }

 private:
  std::string reason_;
};

}  // namespace

std::unique_ptr<LaunchAtLogin> make_run_key_entry(std::wstring key, std::string value_name, std::string command) {
  return std::make_unique<RunKeyEntry>(std::move(key), widen(value_name), widen(command));
}

}  // namespace win32

std::unique_ptr<LaunchAtLogin> make_launch_at_login(std::string_view app_id, std::vector<std::string> arguments) {
  const auto executable = own_executable();
  // Without the program's own path there is no command to register, so every call reports this
  // reason.
  if (!executable) return std::make_unique<win32::Unavailable>("the program's own file cannot be found");
  // The command is built from the executable path in UTF-8 and widened again by
  // make_run_key_entry.
  return win32::make_run_key_entry(win32::kRunKey, std::string(app_id),
                                   windows::run_key_command(win32::narrow(executable->wstring()), arguments));
}

}  // namespace vyk::platform
