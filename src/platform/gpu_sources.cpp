/*
 * Turns raw AMD adapter readings into an `AmdGpu`, dropping each value outside its accepted range
 * and refusing an adapter with no plausible temperature.
 */
#include "platform/gpu_sources.hpp"

namespace vyk::platform {
namespace {

std::optional<double> within(const std::optional<double>& value, double low, double high) {
  // NaN fails both comparisons and is dropped, as is a missing value.
  if (!value || !(*value >= low && *value <= high)) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> clock_within(const std::optional<double>& value) {
  auto accepted = within(value, 0, 4000);
  if (!accepted) return std::nullopt;
  // The cast drops the fraction: 1800.7 MHz becomes 1800.
  return static_cast<std::uint32_t>(*accepted);
}

}  // namespace

std::optional<AmdGpu> amd_gpu_from_readings(const AmdRawReadings& raw, std::int32_t adapter_index) {
  auto edge = within(raw.edge_c, 5, 125);
  auto hotspot = within(raw.hotspot_c, 5, 125);
  if (!edge && !hotspot) return std::nullopt;
  AmdGpu gpu;
  // Edge is preferred; with edge 3 and hot spot 70, the temperature is 70.
  gpu.temperature_c = edge ? edge : hotspot;
  gpu.hotspot_c = hotspot;
  gpu.utilization_pct = within(raw.utilization_pct, 0, 100);
  gpu.fan_pct = within(raw.fan_pct, 0, 100);
  gpu.power_w = within(raw.power_w, 0, 2000);
  gpu.graphics_clock_mhz = clock_within(raw.graphics_clock_mhz);
  gpu.memory_clock_mhz = clock_within(raw.memory_clock_mhz);
  gpu.adapter_index = adapter_index;
  return gpu;
}

}  // namespace vyk::platform
