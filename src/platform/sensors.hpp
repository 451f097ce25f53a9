// Temperature sources of the running system: labelled hardware sensors,
// thermal zones and a sensor tool's shared-memory block.
// Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vyk::platform {

// One labelled temperature sensor.
struct TemperatureComponent {
  std::string label;
  float celsius = 0;
};

// The short word naming this system's sensor list in log texts.
std::string_view component_source_name();

// Every temperature sensor, read now. Empty when there are none.
std::vector<TemperatureComponent> read_temperature_components();

// Each thermal zone's temperature in °C rounded to one decimal, in zone
// order; zones that cannot be read are left out. Nothing when the system has
// no thermal zone class at all.
std::optional<std::vector<double>> read_thermal_zones();

// A copy of the named shared-memory object, or nothing when none exists
// under that name.
std::optional<std::vector<std::uint8_t>> read_shared_memory(std::string_view name);

}  // namespace vyk::platform
