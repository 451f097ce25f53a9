/*
 * Chooses a CPU temperature from several sources in a fixed order: first the labelled temperature
 * components, then the thermal-zone cache, then sources.hwinfo(). Components are ranked by how
 * their lower-cased label names the CPU. The zone query's readings are folded to the hottest value
 * in range. cpu_temp_refresh supplies the polling schedule and the first-result log for the zone
 * query.
 */
#include "system/cpu_temp.hpp"

#include <cmath>
#include <filesystem>

#include "log/logging.hpp"
#include "platform/source_names.hpp"
#include "platform/sources.hpp"
#include "text/ascii_case.hpp"
#include "text/numbers.hpp"
#include "text/split.hpp"

namespace vyk::system {
namespace {

using namespace std::chrono_literals;

// Zones outside 5–120 °C are skipped. The component filter applies the same bounds as floats.
bool plausible_zone(double celsius) {
  return celsius >= 5.0 && celsius <= 120.0;
}

void log_cpu_temp_primed(const std::optional<double>& celsius) {
  if (celsius) {
    log::info(kInfoLogTarget, "cpu_temp_c: {} daemon primed at {:.1f}°C", platform::kSourceNames.thermal_zone_query,
              *celsius);
  } else {
    log::info(kInfoLogTarget,
              "cpu_temp_c: {} daemon first read returned no thermal zones — rig may not expose {}. CPU temp "
              "will fall back to whatever {} provides (often None on consumer boards).",
              platform::kSourceNames.thermal_zone_query, platform::kSourceNames.thermal_zone_class,
              platform::component_source_name());
  }
}

}  // namespace

// Example: "CPU Package" lowercases to "cpu package" and scores 4, "Package id 0" scores 2, "Core
// 0" scores 1 and "Tctl/Tdie" scores 0.
int component_score(std::string_view label) {
  const std::string lower = text::ascii_lower(label);
  const bool cpu = text::contains(lower, "cpu");
  if (cpu && text::contains(lower, "package")) return 4;
  if (cpu) return 3;
  if (text::contains(lower, "package") || text::contains(lower, "processor")) return 2;
  if (text::contains(lower, "core")) return 1;
  return 0;
}

std::optional<float> pick_component_temperature(const std::vector<platform::TemperatureComponent>& components) {
  std::optional<float> best;
  int best_score = -1;
  for (const auto& component : components) {
    const float celsius = component.celsius;
    if (!std::isfinite(celsius) || celsius < 5.0f || celsius > 120.0f) continue;
    const int score = component_score(component.label);
    // A higher score wins, and on equal scores the hotter reading wins. The first component in
    // range always beats the initial -1, so best holds a value whenever scores tie. For example,
    // "CPU Package" at 55 and "Core 0" at 70 give 55.
    if (score > best_score || (score == best_score && celsius > *best)) {
      best_score = score;
      best = celsius;
    }
  }
  return best;
}

ZoneReading fold_thermal_zones(const std::vector<double>& zones) {
  ZoneReading reading;
  // lines counts every zone returned, including ones dropped as out of range, so the debug log
  // shows what the query gave.
  reading.lines = zones.size();
  for (double celsius : zones) {
    if (!plausible_zone(celsius)) continue;
    if (!reading.hottest || celsius > *reading.hottest) reading.hottest = celsius;
  }
  return reading;
}

RefreshPlan<double> cpu_temp_refresh(std::function<std::optional<double>()> query) {
  // The query is polled every 15 s while the miss count is below 3, and every 120 s after that.
  return {std::move(query),
          [](unsigned misses) { return misses < 3 ? std::chrono::milliseconds(15s) : std::chrono::milliseconds(120s); },
          log_cpu_temp_primed};
}

std::optional<double> thermal_zone_reading(const std::optional<std::vector<double>>& zones) {
  // With no zone list at all, the result is nullopt and nothing is logged. An empty list is logged
  // and also folds to nullopt.
  if (!zones) return std::nullopt;
  const ZoneReading reading = fold_thermal_zones(*zones);
  log::debug(kInfoLogTarget, "cpu_temp_c: {} query returned {} {}, hottest {}",
             platform::kSourceNames.thermal_zone_query, reading.lines, platform::kSourceNames.thermal_zone_items,
             text::debug_optional(reading.hottest));
  return reading.hottest;
}

std::optional<double> cpu_temp_from(const CpuTempSources& sources) {
  if (auto celsius = pick_component_temperature(sources.components())) {
    log::trace(kInfoLogTarget, "cpu_temp_c: {} picked {:.1f}°C", platform::component_source_name(), *celsius);
    return static_cast<double>(*celsius);
  }
  // Only the component path checks the 5–120 °C range here; the cache and hwinfo values are
  // returned as they come.
  if (auto celsius = sources.cache->get()) {
    log::trace(kInfoLogTarget, "cpu_temp_c: {} cache returned {:.1f}°C", platform::kSourceNames.thermal_zone_cache,
               *celsius);
    return celsius;
  }
  if (auto celsius = sources.hwinfo()) {
    log::trace(kInfoLogTarget, "cpu_temp_c: hwinfo shared memory returned {:.1f}°C", *celsius);
    return celsius;
  }
  log::trace(kInfoLogTarget, "cpu_temp_c: no reading from {}, {} cache, or HWiNFO", platform::component_source_name(),
             platform::kSourceNames.thermal_zone_query);
  return std::nullopt;
}

}  // namespace vyk::system
