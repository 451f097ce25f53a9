// This platform's GPU sources, behind the readers of src/system: the adapter
// queries of GPU detection, the AMD adapters' readings and the GPU engine
// counters. Each is created on first use and kept for the life of the
// process. All are thread-safe.
#pragma once

#include "system/amd.hpp"
#include "system/gpu.hpp"
#include "system/pdh_gpu.hpp"

namespace vyk::platform {

// Linux: the PCI display devices in sysfs.
system::GpuAdapterQueries& gpu_adapter_queries();

// Linux: amdgpu's sysfs and hwmon files.
system::AmdReadResult read_platform_amd_gpus();

// Linux: the DRM clients' fdinfo.
system::EngineSamples read_platform_gpu_engine_utilization();

}  // namespace vyk::platform
