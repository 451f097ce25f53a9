// The temperature readers of Linux: the chips libsensors lists and the
// thermal zones under /sys/class/thermal. Thread-safe.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sensors.hpp"

namespace vyk::platform {

// "{chip} {label}"; chips known to be the processor (coretemp, k10temp,
// zenpower, cpu_thermal) get "CPU " in front of their label. Pure.
std::string component_label(std::string_view chip, std::string_view label);

// The thermal zones under `root` ("/" in the program, a fixture tree in
// tests), in zone order.
std::optional<std::vector<double>> read_thermal_zones(const std::filesystem::path& root);

}  // namespace vyk::platform
