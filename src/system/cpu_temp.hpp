// CPU temperature: labelled sensors first, then the last value of the
// scheduled thermal-zone query (on the sources' lane), then HWiNFO's shared-memory block. Everything here is
// thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sensors.hpp"
#include "system/refreshed_value.hpp"

namespace vyk::system {

inline constexpr std::string_view kInfoLogTarget = "vyk_zelt_lib::system::info";

// Rank of a sensor label (lower-cased inside). Pure.
int component_score(std::string_view label);

// The best-ranked plausible sensor (5..120 °C); nothing when none is. Pure.
std::optional<float> pick_component_temperature(const std::vector<platform::TemperatureComponent>& components);

// The thermal zones' count and the hottest plausible zone (5..120 °C). Pure.
struct ZoneReading {
  std::size_t lines = 0;
  std::optional<double> hottest;
};
ZoneReading fold_thermal_zones(const std::vector<double>& zones);

// The background query's refresh: re-query every 15 s, every 120 s after
// three misses in a row; the first result is logged at INFO.
RefreshPlan<double> cpu_temp_refresh(std::function<std::optional<double>()> query);

// The thermal-zone query's answer from the platform's zones: the hottest
// plausible zone, with its DEBUG line; nothing (and no line) without zones.
std::optional<double> thermal_zone_reading(const std::optional<std::vector<double>>& zones);

// The sources `cpu_temp_c` tries, in order.
struct CpuTempSources {
  std::function<std::vector<platform::TemperatureComponent>()> components;
  const CachedValue<double>* cache = nullptr;
  std::function<std::optional<double>()> hwinfo;
};
std::optional<double> cpu_temp_from(const CpuTempSources& sources);

}  // namespace vyk::system
