// Processes on Windows: a Toolhelp snapshot for the ids, each process's
// executable path read through a handle to it. Stopping holds the process
// through one handle from the check of its path (and of its user) to the
// kill, so an id reused in between is never hit.
#include "platform/running_processes.hpp"

#include <windows.h>

#include <tlhelp32.h>

#include "platform/windows/win32/security.hpp"
#include "platform/windows/win32/wide.hpp"

namespace vyk::platform {
namespace {

using win32::UniqueHandle;

constexpr DWORD kExitWaitMs = 5000;

std::optional<std::string> executable_of(HANDLE process) {
  std::wstring path(1024, L'\0');
  for (;;) {
    DWORD length = static_cast<DWORD>(path.size());
    if (::QueryFullProcessImageNameW(process, 0, path.data(), &length)) {
      path.resize(length);
      return win32::narrow(path);
    }
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || path.size() >= 32768) return std::nullopt;
    path.resize(path.size() * 2);
  }
}

}  // namespace

std::vector<RunningProcess> list_processes() {
  std::vector<RunningProcess> processes;
  UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return processes;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == 0) continue;  // the idle process
    RunningProcess process{entry.th32ProcessID, std::nullopt, std::nullopt};
    UniqueHandle handle(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
    if (handle) {
      process.executable = executable_of(handle.get());
      process.user = win32::user_relative_id(handle.get());
    }
    processes.push_back(std::move(process));
  }
  return processes;
}

std::uint32_t current_process_id() {
  return ::GetCurrentProcessId();
}

std::uint32_t current_user_id() {
  return win32::user_relative_id(::GetCurrentProcess()).value_or(UINT32_MAX);
}

bool stop_process(std::uint32_t pid, const std::string& executable) {
  if (pid == 0) return false;
  UniqueHandle handle(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
  if (!handle) return false;
  // The handle names one process for as long as it is open: check that one.
  if (::WaitForSingleObject(handle.get(), 0) == WAIT_OBJECT_0) return false;  // already ended
  if (executable_of(handle.get()) != executable) return false;
  if (!win32::same_user_as_us(handle.get())) return false;
  if (!::TerminateProcess(handle.get(), 1)) return false;
  return ::WaitForSingleObject(handle.get(), kExitWaitMs) == WAIT_OBJECT_0;
}

}  // namespace vyk::platform
