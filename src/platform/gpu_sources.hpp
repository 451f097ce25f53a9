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
#include <variant>
#include <vector>

namespace vyk::platform {

// The two queries of a GPU detection attempt. Called with the detector's
// lock held, one call at a time.
class GpuAdapterQueries {
 public:
  virtual ~GpuAdapterQueries() = default;
  // One line "Name|AdapterRAM|DriverVersion|PNPDeviceID" as valid UTF-8, or
  // nullopt when the query could not be run or reported failure.
  virtual std::optional<std::string> adapter_line() = 0;
  // A more exact memory size in bytes for `model` as valid UTF-8 text, or
  // nullopt when it could not be run.
  virtual std::optional<std::string> adapter_memory(std::string_view model) = 0;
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
using AmdReadResult = std::variant<std::vector<AmdGpu>, std::string>;

// One GPU engine counter instance: its name and its load in percent. The
// render engine's instance name ends in "engtype_3D" on every platform.
using EngineSample = std::pair<std::string, double>;
// nullopt when nothing could be read; an empty list when the counters were
// read and held no instance.
using EngineSamples = std::optional<std::vector<EngineSample>>;

}  // namespace vyk::platform
