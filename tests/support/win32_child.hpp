// A program started by a Windows test: its arguments passed as UTF-16, its
// standard output and error written to files of the test, and the process
// ended when the test ends while it still runs.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows/command_line.hpp"
#include "platform/windows/win32/wide.hpp"

namespace vyk::testing {

class Win32Child {
 public:
  // Starts `program` with `args`. With `output_dir`, its standard output and
  // error go to "{name}.out" and "{name}.err" there; `cwd` is its working
  // folder when given.
  Win32Child(const std::filesystem::path& program, const std::vector<std::string>& args,
             const std::filesystem::path& output_dir = {}, const std::string& name = "child",
             const std::filesystem::path& cwd = {}) {
    std::vector<std::string> argv{platform::win32::narrow(program.wstring())};
    argv.insert(argv.end(), args.begin(), args.end());
    std::wstring command = platform::win32::widen(platform::windows::command_line(argv));
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const auto open = [&](const std::filesystem::path& path) {
      return ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    if (!output_dir.empty()) {
      out_path_ = output_dir / (name + ".out");
      err_path_ = output_dir / (name + ".err");
    }
    HANDLE out = output_dir.empty() ? open(L"NUL") : open(out_path_);
    HANDLE err = output_dir.empty() ? open(L"NUL") : open(err_path_);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION info{};
    if (::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr,
                         cwd.empty() ? nullptr : cwd.c_str(), &startup, &info)) {
      ::CloseHandle(info.hThread);
      process_ = info.hProcess;
      pid_ = info.dwProcessId;
    }
    if (out != INVALID_HANDLE_VALUE) ::CloseHandle(out);
    if (err != INVALID_HANDLE_VALUE) ::CloseHandle(err);
  }
  ~Win32Child() {
    if (process_ == nullptr) return;
    if (running()) {
      ::TerminateProcess(process_, 9);
      ::WaitForSingleObject(process_, 10000);
    }
    ::CloseHandle(process_);
  }
  Win32Child(const Win32Child&) = delete;
  Win32Child& operator=(const Win32Child&) = delete;

  bool started() const { return process_ != nullptr; }
  DWORD pid() const { return pid_; }
  bool running() const { return process_ != nullptr && ::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

  // Its exit code once it has ended; nothing when it still runs after
  // `deadline`, which only guards against a hang.
  std::optional<DWORD> wait(std::chrono::milliseconds deadline = std::chrono::minutes(2)) const {
    if (process_ == nullptr || ::WaitForSingleObject(process_, static_cast<DWORD>(deadline.count())) != WAIT_OBJECT_0) {
      return std::nullopt;
    }
    DWORD code = 0;
    if (!::GetExitCodeProcess(process_, &code)) return std::nullopt;
    return code;
  }

  std::string output() const { return read(out_path_); }
  std::string errors() const { return read(err_path_); }

 private:
  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
  std::filesystem::path out_path_;
  std::filesystem::path err_path_;
};

}  // namespace vyk::testing
