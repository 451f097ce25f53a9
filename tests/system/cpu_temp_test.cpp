/*
 * Tests how a CPU temperature is chosen. Among component sensors it is picked by label score and
 * then heat, and among thermal zones as the hottest plausible reading. A refresh loop fills a
 * CachedValue and slows after misses in a row. cpu_temp_from tries the components, then that
 * cache, then HWiNFO. Log lines are built from kSourceWords, so the same expectations hold for the
 * Linux and Windows source names.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <deque>

#include "support/log_capture.hpp"
#include "support/refresh_driver.hpp"
#include "support/source_words.hpp"
#include "system/cpu_temp.hpp"

namespace vyk::system {
namespace {

using namespace std::chrono_literals;

using platform::TemperatureComponent;

TEST(CpuTempComponents, ScoringPicksByLabelThenHeat) {
  struct Case {
    std::vector<TemperatureComponent> components;
    std::optional<float> expected;
  };
  const Case cases[] = {
      {{{"CPU Package", 60}, {"Core 0", 70}}, 60.0f},
      {{{"cpu", 50}, {"cpu", 55}}, 55.0f},
      {{{"GPU", 50}}, 50.0f},
      {{{"CPU", 121}, {"CPU", 4.9f}}, std::nullopt},
      {{{"nvme Composite", 40}, {"k10temp CPU Tctl", 38}}, 38.0f},
      {{{"acpitz temp1", 45}, {"coretemp Package id 0", 44}, {"coretemp Core 0", 46}}, 44.0f},
      {{{"Processor", 30}, {"package", 31}}, 31.0f},
      {{{"a", 40}, {"b", 40}}, 40.0f},
      {{{"CPU", std::numeric_limits<float>::quiet_NaN()}}, std::nullopt},
  };
  // Labels decide first, and heat only among labels of the same score: "CPU Package" at 60 beats
  // "Core 0" at 70, and a lone "GPU" is still taken. 121, 4.9 and NaN all fall outside what is
  // accepted, leaving nothing.
  for (const auto& c : cases) EXPECT_EQ(pick_component_temperature(c.components), c.expected);
  EXPECT_EQ(component_score("CPU Package"), 4);
  EXPECT_EQ(component_score("Core 0"), 1);
  // "k10temp Tctl" scores 0 while "k10temp CPU Tctl" beats "nvme Composite" above, so there the
  // word CPU carries the score.
  EXPECT_EQ(component_score("k10temp Tctl"), 0);
}

TEST(CpuTempZones, TheHottestPlausibleZoneIsLogged) {
  vyk::testing::LogCapture logs;
  const double unreadable = std::numeric_limits<double>::quiet_NaN();  // a line that is not a number
  // The unreadable line and 130 are dropped, leaving 52 as the hottest, while the log still counts
  // all four lines.
  EXPECT_EQ(thermal_zone_reading(std::vector<double>{45.1, unreadable, 130.0, 52.0}), 52.0);
  EXPECT_TRUE(logs.contains("cpu_temp_c: " + vyk::testing::kSourceWords.zone_query + " query returned 4 " +
                            vyk::testing::kSourceWords.zone_items + ", hottest Some(52.0)"));
  // 5.0 and 120.0 are kept and 120.1 is not, so both ends of the accepted range are inclusive.
  EXPECT_EQ(thermal_zone_reading(std::vector<double>{5.0, 120.0, 120.1}), 120.0);
  EXPECT_EQ(thermal_zone_reading(std::vector<double>{4.9}), std::nullopt);
  EXPECT_TRUE(logs.contains("cpu_temp_c: " + vyk::testing::kSourceWords.zone_query + " query returned 1 " +
                            vyk::testing::kSourceWords.zone_items + ", hottest None"));
  const auto lines = logs.lines().size();
  EXPECT_EQ(thermal_zone_reading(std::nullopt), std::nullopt);
  EXPECT_EQ(logs.lines().size(), lines) << "a system without thermal zones logs nothing";
}

class ScriptedQuery {
 public:
  // Answers each call with the next scripted result and, unlike ScriptedTicks, never repeats one,
  // so a script needs one result per query the test drives.
  explicit ScriptedQuery(std::deque<std::optional<double>> results) : results_(std::move(results)) {}
  std::optional<double> operator()() {
    auto next = results_.front();
    results_.pop_front();
    return next;
  }

 private:
  std::deque<std::optional<double>> results_;
};

TEST(CpuTempDaemonLoop, SlowsAfterThreeMissesAndRecoversAfterAHit) {
  vyk::testing::LogCapture logs;
  CachedValue<double> cache;
  cache.set(33.0);
  ScriptedQuery query({std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 41.5, std::nullopt});
  vyk::testing::RefreshDriver<double> daemon(cache, cpu_temp_refresh(std::ref(query)));

  daemon.start();
  EXPECT_EQ(cache.get(), 33.0) << "a missing first read leaves the cache untouched";
  EXPECT_TRUE(logs.contains("cpu_temp_c: " + vyk::testing::kSourceWords.zone_query +
                            " daemon first read returned no thermal zones — rig may not expose " +
                            vyk::testing::kSourceWords.zone_class + ". CPU temp will fall back to whatever " +
                            vyk::testing::kSourceWords.components + " provides"));

  // Four more misses, then the 41.5 hit.
  for (int i = 0; i < 5; ++i) daemon.step();
  EXPECT_EQ(cache.get(), 41.5);
  daemon.step();
  EXPECT_EQ(cache.get(), std::nullopt) << "a miss clears the cache";

  // Three misses in a row slow the loop down; the hit brings it back.
  const std::vector<std::chrono::nanoseconds> expected = {15s, 15s, 15s, 120s, 120s, 15s, 15s};
  // The pause grows to 120 s only in the fourth and fifth places, after three misses in a row. The
  // miss right after the hit is back at 15 s, so one hit resets the count.
  EXPECT_EQ(daemon.pauses(), expected);
}

TEST(CpuTempDaemonLoop, PrimingWithAValueStoresAndLogsIt) {
  vyk::testing::LogCapture logs;
  CachedValue<double> cache;
  ScriptedQuery query({47.3});
  vyk::testing::RefreshDriver<double> daemon(cache, cpu_temp_refresh(std::ref(query)));
  daemon.start();
  EXPECT_EQ(cache.get(), 47.3);
  EXPECT_TRUE(logs.contains("cpu_temp_c: " + vyk::testing::kSourceWords.zone_query + " daemon primed at 47.3°C"));
}

struct SourceCalls {
  int components = 0;
  int hwinfo = 0;
};

// Builds the three sources from counting lambdas that keep copies of the scripted components and
// HWiNFO answer. The cache goes in by address, so the test's later cache.set calls change what it
// yields.
CpuTempSources sources_with(SourceCalls& calls, std::vector<TemperatureComponent> components,
                            const CachedValue<double>& cache, std::optional<double> hwinfo) {
  return {[&calls, components] {
            ++calls.components;
            return components;
          },
          &cache,
          [&calls, hwinfo] {
            ++calls.hwinfo;
            return hwinfo;
          }};
}

TEST(CpuTempSourcesOrder, ComponentsThenCacheThenHwinfo) {
  vyk::testing::LogCapture logs;
  CachedValue<double> cache;
  SourceCalls calls;

  // A plausible component reading wins outright, and HWiNFO is never asked.
  EXPECT_EQ(cpu_temp_from(sources_with(calls, {{"coretemp CPU Package id 0", 61}}, cache, 70.0)), 61.0);
  EXPECT_EQ(calls.hwinfo, 0);
  EXPECT_TRUE(logs.contains("cpu_temp_c: " + vyk::testing::kSourceWords.components + " picked 61.0°C"));

  cache.set(47.3);
  // The only component reads 130, which is rejected, so the cache answers.
  EXPECT_EQ(cpu_temp_from(sources_with(calls, {{"CPU", 130}}, cache, 70.0)), 47.3);
  EXPECT_EQ(calls.hwinfo, 0) << "HWiNFO is not opened when the cache has a value";
  EXPECT_TRUE(logs.contains("cpu_temp_c: " + vyk::testing::kSourceWords.zone_cache + " cache returned 47.3°C"));

  cache.set(std::nullopt);
  // With no components and an empty cache, HWiNFO's answer is used.
  EXPECT_EQ(cpu_temp_from(sources_with(calls, {}, cache, 66.0)), 66.0);
  EXPECT_TRUE(logs.contains("cpu_temp_c: hwinfo shared memory returned 66.0°C"));

  // With every source empty there is no reading, only one summary line naming all three.
  EXPECT_EQ(cpu_temp_from(sources_with(calls, {}, cache, std::nullopt)), std::nullopt);
  EXPECT_TRUE(logs.contains("cpu_temp_c: no reading from " + vyk::testing::kSourceWords.components + ", " +
                            vyk::testing::kSourceWords.zone_query + " cache, or HWiNFO"));
}

}  // namespace
}  // namespace vyk::system
