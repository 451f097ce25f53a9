/*
 * Reads facts about the host on Windows: the physical DNS host name, total and available physical
 * memory, and whole seconds since the machine started.
 */
#include "platform/host.hpp"

#include <windows.h>

#include "platform/windows/win32/wide.hpp"

namespace vyk::platform {

std::optional<std::string> read_host_name() {
  DWORD size = 0;
  ::GetComputerNameExW(ComputerNamePhysicalDnsHostname, nullptr, &size);
  // The call with no buffer only reports the size needed, terminator included.
  if (size == 0) return std::nullopt;
  std::wstring name(size, L'\0');
  if (!::GetComputerNameExW(ComputerNamePhysicalDnsHostname, name.data(), &size)) return std::nullopt;
  // The second call sets `size` to the characters written, without the terminator.
  name.resize(size);
  return win32::narrow_strict(name);
}

MemoryStatus read_memory_status() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!::GlobalMemoryStatusEx(&status)) return {};
  return {status.ullTotalPhys, status.ullAvailPhys};
}

std::uint64_t read_system_uptime_seconds() {
  // The tick count goes on while the machine sleeps.
  return ::GetTickCount64() / 1000;
}

}  // namespace vyk::platform
