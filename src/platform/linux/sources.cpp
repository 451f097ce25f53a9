// The Linux wiring: which reader stands behind each of the platform's
// sources.
#include "platform/sources.hpp"

#include "platform/cpu.hpp"
#include "platform/gpu_pci_names.hpp"
#include "platform/host.hpp"
#include "platform/linux/amd_sysfs.hpp"
#include "platform/linux/drm_engine_counters.hpp"
#include "platform/linux/sysfs_gpu_queries.hpp"
#include "platform/network.hpp"
#include "platform/nvml.hpp"
#include "platform/sensors.hpp"
#include "platform/windows/hwinfo.hpp"

namespace vyk::platform {
namespace {

// Looks up the NVIDIA device's total memory through NVML by PCI address. Returns nullopt when NVML
// is not loaded, no device matches the address, or the memory query fails.
std::optional<std::uint64_t> nvidia_memory_bytes(NvmlHandle& handle, const std::string& pci_address) {
  const auto* nvml = handle.get();
  if (nvml == nullptr) return std::nullopt;
  auto device = nvml->device_by_pci_bus_id(pci_address);
  if (!device) return std::nullopt;
  auto memory = nvml->memory(*device);
  if (!memory) return std::nullopt;
  return memory->total_bytes;
}

}  // namespace

// Wires each source to its Linux reader, all rooted at "/". nvml is captured by reference, so it
// must outlive the returned Sources.
Sources make_sources(NvmlHandle& nvml, Clock& clock) {
  // Held in a shared_ptr so that every copy of the read_gpu_engines lambda uses this one
  // DrmEngineCounters object.
  auto engine_counters = std::make_shared<DrmEngineCounters>("/", clock);
  return Sources{
      .read_cpu_ticks = [] { return read_cpu_ticks(); },
      .read_cpu_frequencies_mhz = [](const std::vector<unsigned>& ids) { return read_cpu_frequencies_mhz(ids); },
      .read_interface_counters = [] { return read_interface_counters(); },
      .gpu_adapter_queries = std::make_shared<SysfsGpuQueries>(
          "/", pci_device_name, [&nvml](const std::string& address) { return nvidia_memory_bytes(nvml, address); }),
      .read_amd_gpus = [] { return read_amdgpu_sysfs("/"); },
      .read_gpu_engines = [engine_counters] { return engine_counters->read(); },
      .read_temperature_components = [] { return read_temperature_components(); },
      .read_thermal_zones = [] { return read_thermal_zones(); },
      .read_cpu_clock_fallback_mhz = [] { return read_cpu_clock_fallback_mhz(); },
      // HWiNFO has no Linux build, but a POSIX shared-memory object of the
      // same name is read when something publishes one.
      .read_hwinfo_cpu_temp = [] { return windows::read_hwinfo_cpu_temp(read_shared_memory); },
      .read_memory_status = [] { return read_memory_status(); },
  };
}

}  // namespace vyk::platform
