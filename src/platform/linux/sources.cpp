// The Linux wiring: which reader stands behind each of the platform's
// sources.
#include "platform/sources.hpp"

#include "platform/clock.hpp"
#include "platform/gpu_pci_names.hpp"
#include "platform/linux/amd_sysfs.hpp"
#include "platform/linux/cpu_clock.hpp"
#include "platform/linux/drm_engine_counters.hpp"
#include "platform/linux/sysfs_gpu_queries.hpp"
#include "platform/nvml.hpp"
#include "platform/windows/hwinfo.hpp"

namespace vyk::platform {
namespace {

std::optional<std::uint64_t> nvidia_memory_bytes(const std::string& pci_address) {
  const auto* nvml = shared_nvml().get();
  if (nvml == nullptr) return std::nullopt;
  auto device = nvml->device_by_pci_bus_id(pci_address);
  if (!device) return std::nullopt;
  auto memory = nvml->memory(*device);
  if (!memory) return std::nullopt;
  return memory->total_bytes;
}

Sources make_sources() {
  static auto* adapter_queries = new SysfsGpuQueries("/", pci_device_name, nvidia_memory_bytes);
  static auto* engine_counters = new DrmEngineCounters("/", system_clock());
  return Sources{
      .gpu_adapter_queries = *adapter_queries,
      .read_amd_gpus = [] { return read_amdgpu_sysfs("/"); },
      .read_gpu_engines = [] { return engine_counters->read(); },
      .read_temperature_components = [] { return read_temperature_components(); },
      .read_thermal_zones = [] { return read_thermal_zones("/"); },
      .read_cpu_clock_fallback_mhz = [] { return query_cpuinfo_clock("/"); },
      // HWiNFO has no Linux build, but a POSIX shared-memory object of the
      // same name is read when something publishes one.
      .read_hwinfo_cpu_temp = [] { return windows::read_hwinfo_cpu_temp(read_shared_memory); },
  };
}

}  // namespace

const Sources& sources() {
  static const auto* table = new Sources(make_sources());
  return *table;
}

}  // namespace vyk::platform
