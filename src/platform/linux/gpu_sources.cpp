/*
 * Connects the Linux GPU readers to the real root "/". Adapter queries come from sysfs with names
 * from libpci and NVIDIA memory sizes from NVML, AMD readings come from amdgpu sysfs, and engine
 * load comes from DRM counters.
 */
#include "platform/gpu_sources.hpp"

#include "platform/clock.hpp"
#include "platform/gpu_pci_names.hpp"
#include "system/amd_sysfs.hpp"
#include "system/gpu_queries.hpp"
#include "system/pdh_gpu_drm.hpp"
#include "system/telemetry.hpp"

namespace vyk::platform {
namespace {

// Returns nullopt when NVML is not loaded, no device matches the PCI bus id, or the memory query
// fails.
std::optional<std::uint64_t> nvidia_memory_bytes(const std::string& pci_address) {
  const auto* nvml = system::shared_nvml().get();
  if (nvml == nullptr) return std::nullopt;
  auto device = nvml->device_by_pci_bus_id(pci_address);
  if (!device) return std::nullopt;
  auto memory = nvml->memory(*device);
  if (!memory) return std::nullopt;
  return memory->total_bytes;
}

}  // namespace

system::GpuAdapterQueries& gpu_adapter_queries() {
  // Built once on first use and never deleted, so it lives for the whole process.
  static auto* queries = new system::SysfsGpuQueries("/", pci_device_name, nvidia_memory_bytes);
  return *queries;
}

system::AmdReadResult read_platform_amd_gpus() {
  return system::read_amdgpu_sysfs("/");
}

system::EngineSamples read_platform_gpu_engine_utilization() {
  // One counters object for the process, so its baseline and spacing carry from call to call.
  static auto* counters = new system::DrmEngineCounters("/", system_clock());
  return counters->read();
}

}  // namespace vyk::platform
