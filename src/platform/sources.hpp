// The sources this platform gives the rig readers of src/system, as one
// typed table. Each platform has one wiring file that fills it
// (platform/linux/sources.cpp on Linux). Every entry is thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/clock.hpp"
#include "platform/cpu.hpp"
#include "platform/gpu_sources.hpp"
#include "platform/host.hpp"
#include "platform/network.hpp"
#include "platform/nvml.hpp"
#include "platform/sensors.hpp"

namespace vyk::platform {

struct Sources {
  // Every logical processor's tick counters since boot; empty when unreadable.
  std::function<std::vector<CpuTicks>()> read_cpu_ticks;
  // The current clocks of the given processors in MHz, 0 where none is known.
  std::function<std::vector<std::uint64_t>(const std::vector<unsigned>& ids)> read_cpu_frequencies_mhz;
  // Byte counters of the interfaces with a device behind them.
  std::function<std::vector<InterfaceCounters>()> read_interface_counters;
  // The adapter queries of GPU detection.
  std::shared_ptr<GpuAdapterQueries> gpu_adapter_queries;
  // The AMD adapters' readings.
  std::function<AmdReadResult()> read_amd_gpus;
  // The GPU engine loads; may wait up to 500 ms between two collections.
  std::function<EngineSamples()> read_gpu_engines;
  // Labelled temperature sensors, read now.
  std::function<std::vector<TemperatureComponent>()> read_temperature_components;
  // The thermal zones' temperatures in °C (zones that cannot be read are
  // left out); nothing when the system has no thermal zones at all. Slow on
  // some platforms: the CPU temperature daemon asks it.
  std::function<std::optional<std::vector<double>>()> read_thermal_zones;
  // The processor clock in whole MHz for systems whose processors report no
  // clock of their own (the CPU clock daemon asks it); nothing when unknown.
  std::function<std::optional<std::uint32_t>()> read_cpu_clock_fallback_mhz;
  // The CPU temperature in the sensor block that the HWiNFO tool publishes
  // while it runs; nothing without it.
  std::function<std::optional<double>()> read_hwinfo_cpu_temp;
  // Physical memory now; zeros when unreadable.
  std::function<MemoryStatus()> read_memory_status;
};

// This platform's sources. `nvml` (the NVIDIA library, for adapter memory
// sizes) and `clock` must outlive them.
Sources make_sources(NvmlHandle& nvml, Clock& clock);

}  // namespace vyk::platform
