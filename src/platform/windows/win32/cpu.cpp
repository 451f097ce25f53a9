// Processor facts on Windows: per-processor times from the kernel's
// processor performance information, current clocks from the power
// information, the clock fallback through the WMI query, the model name
// from the registry's processor description.
#include "platform/cpu.hpp"

#include <windows.h>

#include <powrprof.h>
#include <winternl.h>

#include "platform/process.hpp"
#include "platform/windows/processor_clock_query.hpp"
#include "platform/windows/win32/wide.hpp"
#include "text/split.hpp"

namespace vyk::platform {
namespace {

// The layout CallNtPowerInformation(ProcessorInformation) fills, one per
// processor; the SDK headers leave it out.
struct ProcessorPowerInformation {
  // The field order and widths must match what the call writes for each processor. Moving or
  // adding a field would shift the entries of every processor after the first.
  ULONG Number;
  ULONG MaxMhz;
  ULONG CurrentMhz;
  ULONG MhzLimit;
  ULONG MaxIdleState;
  ULONG CurrentIdleState;
};

// read_cpu_ticks and read_cpu_frequencies_mhz size their buffers by the count GetSystemInfo
// reports.
unsigned processor_count() {
  SYSTEM_INFO info{};
  ::GetSystemInfo(&info);
  return info.dwNumberOfProcessors;
}

}  // namespace

std::vector<CpuTicks> read_cpu_ticks() {
  const unsigned count = processor_count();
  // One entry for each processor, so the kernel can fill the whole table in one call.
  std::vector<SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION> times(count);
  ULONG length = 0;
  const NTSTATUS status = ::NtQuerySystemInformation(SystemProcessorPerformanceInformation, times.data(),
                                                     static_cast<ULONG>(times.size() * sizeof(times[0])), &length);
  // A negative NTSTATUS is a failure, for example a table too small; the caller then gets no ticks
  // at all.
  if (status < 0) return {};
  // `length` is in bytes, so dividing by the entry size keeps only the entries the kernel actually
  // wrote.
  times.resize(length / sizeof(times[0]));
  std::vector<CpuTicks> ticks;
  for (unsigned id = 0; id < times.size(); ++id) {
    const auto idle = static_cast<std::uint64_t>(times[id].IdleTime.QuadPart);
    // Kernel time includes the idle time.
    const auto total = static_cast<std::uint64_t>(times[id].KernelTime.QuadPart + times[id].UserTime.QuadPart);
    // Busy time is total minus idle, clamped at zero. Kernel 700, user 300 and idle 400 give a
    // total of 1000 and a busy time of 600. The id is the entry's index in the table.
    ticks.push_back({id, total >= idle ? total - idle : 0, total});
  }
  return ticks;
}

std::vector<std::uint64_t> read_cpu_frequencies_mhz(const std::vector<unsigned>& ids) {
  // Every clock starts at zero, and a zero is what stays for any id the power query cannot answer.
  std::vector<std::uint64_t> clocks(ids.size(), 0);
  std::vector<ProcessorPowerInformation> power(processor_count());
  if (::CallNtPowerInformation(ProcessorInformation, nullptr, 0, power.data(),
                               static_cast<ULONG>(power.size() * sizeof(power[0]))) != 0) {
    return clocks;
  }
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // An id past the number of processors keeps its zero instead of reading outside the buffer.
    if (ids[i] < power.size()) clocks[i] = power[ids[i]].CurrentMhz;
  }
  return clocks;
}

std::optional<std::uint32_t> read_cpu_clock_fallback_mhz() {
  return windows::processor_clock_query_result(run_process(windows::processor_clock_command()));
}

std::optional<std::string> read_cpu_model_name() {
  constexpr wchar_t kKey[] = L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
  DWORD size = 0;
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, kKey, L"ProcessorNameString", RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The first call reports the size in bytes. The buffer gets one spare character, and the second
  // call is told the whole buffer's size.
  std::wstring name(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, kKey, L"ProcessorNameString", RRF_RT_REG_SZ, nullptr, name.data(), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // Cut at the first NUL, so neither the terminator nor the spare character ends up in the name.
  name.resize(std::wcslen(name.c_str()));
  const std::string utf8 = win32::narrow(name);
  return std::string(text::trim(utf8, text::Space::unicode));
}

}  // namespace vyk::platform
