// The Windows wiring: which reader stands behind each of the platform's
// sources.
#include "platform/sources.hpp"

#include "platform/cpu.hpp"
#include "platform/host.hpp"
#include "platform/network.hpp"
#include "platform/sensors.hpp"
#include "platform/windows/adl.hpp"
#include "platform/windows/hwinfo.hpp"
#include "platform/windows/pdh_engine_counters.hpp"
#include "platform/windows/powershell_gpu_queries.hpp"
#include "platform/windows/win32/pdh_api.hpp"

namespace vyk::platform {
namespace {

// The engine counters' open query with the PDH calls it goes through.
struct EngineCounters {
  explicit EngineCounters(Clock& clock) : counters(api, clock) {}
  win32::Win32PdhApi api;
  windows::PdhEngineCounters counters;
};

}  // namespace

// GPU adapters' memory comes from the registry script here, not NVML.
Sources make_sources(NvmlHandle& /*nvml*/, Clock& clock) {
  auto engine_counters = std::make_shared<EngineCounters>(clock);
  return Sources{
      .read_cpu_ticks = [] { return read_cpu_ticks(); },
      .read_cpu_frequencies_mhz = [](const std::vector<unsigned>& ids) { return read_cpu_frequencies_mhz(ids); },
      .read_interface_counters = [] { return read_interface_counters(); },
      .gpu_adapter_queries = std::make_shared<windows::PowerShellGpuQueries>(),
      .read_amd_gpus = [] { return windows::read_amd_through_adl(); },
      .read_gpu_engines = [engine_counters] { return engine_counters->counters.read(); },
      .read_temperature_components = [] { return read_temperature_components(); },
      .read_thermal_zones = [] { return read_thermal_zones(); },
      .read_cpu_clock_fallback_mhz = [] { return read_cpu_clock_fallback_mhz(); },
      .read_hwinfo_cpu_temp = [] { return windows::read_hwinfo_cpu_temp(read_shared_memory); },
      .read_memory_status = [] { return read_memory_status(); },
  };
}

}  // namespace vyk::platform
