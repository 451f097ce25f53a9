// CPU temperature: labelled sensors first, then the last value of the
// background thermal-zone query (its daemon thread named by the platform),
// then HWiNFO's
// shared-memory block. Everything here is thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.hpp"
#include "platform/sensors.hpp"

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

// The latest result of the background query.
class TemperatureCache {
 public:
  std::optional<double> get() const;
  void set(std::optional<double> value);

 private:
  mutable std::mutex mutex_;
  std::optional<double> value_;
};

// The background query loop: prime once, then re-query every 15 s, every
// 120 s after three misses in a row.
class CpuTempDaemon {
 public:
  using Query = std::function<std::optional<double>()>;

  CpuTempDaemon(TemperatureCache& cache, Query query, platform::Clock& clock);

  void prime();
  void step();
  [[noreturn]] void run();

 private:
  TemperatureCache& cache_;
  Query query_;
  platform::Clock& clock_;
  unsigned misses_ = 0;
};

// The thermal-zone query's answer from the platform's zones: the hottest
// plausible zone, with its DEBUG line; nothing (and no line) without zones.
std::optional<double> thermal_zone_reading(const std::optional<std::vector<double>>& zones);

// The sources `cpu_temp_c` tries, in order.
struct CpuTempSources {
  std::function<std::vector<platform::TemperatureComponent>()> components;
  const TemperatureCache* cache = nullptr;
  std::function<std::optional<double>()> hwinfo;
};
std::optional<double> cpu_temp_from(const CpuTempSources& sources);

}  // namespace vyk::system
