// What the platform's GPU sources answer: the adapter queries of GPU
// detection, the AMD adapters' readings and the GPU engine loads. The
// readers in src/system build on these; each platform's wiring file hands
// out its own (platform/sources.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.hpp"

namespace vyk::platform {

// The graphics adapter a detection query found, as the platform reports it.
struct GpuAdapter {
  std::string name;                           // empty when the query found no adapter
  std::uint64_t memory_bytes = 0;             // 0 when unknown
  std::optional<std::string> driver_version;  // absent when the driver reports none
  std::optional<std::uint16_t> pci_vendor_id;
  std::optional<std::uint16_t> pci_device_id;

  bool operator==(const GpuAdapter&) const = default;
};

// The two queries of a GPU detection attempt. Called with the detector's
// lock held, one call at a time.
class GpuAdapterQueries {
 public:
  virtual ~GpuAdapterQueries() = default;
  // The adapter with the most memory among those that are not virtual,
  // remote or basic display adapters (an empty record when there is none),
  // or nullopt when the query could not be run or reported failure. Texts
  // are valid UTF-8.
  virtual std::optional<GpuAdapter> find_adapter() = 0;
  // A more exact memory size in bytes for the adapter named `model`, or
  // nullopt when the platform has no such query or it gave no number.
  virtual std::optional<std::uint64_t> adapter_memory_bytes(std::string_view model) = 0;
};

// One AMD adapter's readings, each inside its accepted range.
struct AmdGpu {
  std::optional<double> temperature_c;  // edge when plausible, else hot spot
  std::optional<double> hotspot_c;
  std::optional<double> utilization_pct;
  std::optional<double> fan_pct;
  std::optional<double> power_w;
  std::optional<std::uint32_t> graphics_clock_mhz;
  std::optional<std::uint32_t> memory_clock_mhz;
  std::int32_t adapter_index = 0;

  bool operator==(const AmdGpu&) const = default;
};

// What an adapter reports, before the plausibility checks.
struct AmdRawReadings {
  std::optional<double> edge_c;
  std::optional<double> hotspot_c;
  std::optional<double> utilization_pct;
  std::optional<double> fan_pct;
  std::optional<double> power_w;
  std::optional<double> graphics_clock_mhz;
  std::optional<double> memory_clock_mhz;
};

// Keeps the readings inside their accepted ranges; nullopt when neither
// temperature is plausible (5..125 °C). Pure; every AMD source uses it.
std::optional<AmdGpu> amd_gpu_from_readings(const AmdRawReadings& raw, std::int32_t adapter_index);

// The AMD adapters read, or the text saying why nothing could be read.
using AmdReadResult = Result<std::vector<AmdGpu>>;

// What a GPU engine does. The GPU's load is the render engine's.
enum class GpuEngineKind { render, copy, video_decode, video_encode, video_processing, compute, other };

// One engine of one process (or client) and its load in percent.
struct EngineSample {
  GpuEngineKind kind = GpuEngineKind::other;
  double load_pct = 0;

  bool operator==(const EngineSample&) const = default;
};
// nullopt when nothing could be read; an empty list when the counters were
// read and held no instance.
using EngineSamples = std::optional<std::vector<EngineSample>>;

}  // namespace vyk::platform
