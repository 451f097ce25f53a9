// Temperature sources on Windows. Windows offers no labelled sensor list to
// a program without a driver of its own, so the component list is empty and
// the CPU temperature comes from the ACPI thermal zones (the WMI query) or
// from HWiNFO's shared-memory block.
#include "platform/sensors.hpp"

#include <windows.h>

#include <cstring>

#include "platform/process.hpp"
#include "platform/windows/thermal_zone_query.hpp"
#include "platform/windows/win32/wide.hpp"

namespace vyk::platform {

std::string_view component_source_name() {
  return "components";
}

std::vector<TemperatureComponent> read_temperature_components() {
  return {};
}

std::optional<std::vector<double>> read_thermal_zones() {
  return windows::thermal_zone_values(run_process(windows::thermal_zone_command()));
}

std::optional<std::vector<std::uint8_t>> read_shared_memory(std::string_view name) {
  win32::UniqueHandle mapping(::OpenFileMappingW(FILE_MAP_READ, FALSE, win32::widen(name).c_str()));
  if (!mapping) return std::nullopt;
  const void* view = ::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0);
  if (view == nullptr) return std::nullopt;
  MEMORY_BASIC_INFORMATION region{};
  std::optional<std::vector<std::uint8_t>> copy;
  if (::VirtualQuery(view, &region, sizeof region) != 0) {
    copy.emplace(region.RegionSize);
    std::memcpy(copy->data(), view, region.RegionSize);
  }
  ::UnmapViewOfFile(view);
  return copy;
}

}  // namespace vyk::platform
