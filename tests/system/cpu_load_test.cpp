/*
 * Tests CpuSampler, which turns per-processor tick readings into a usage percentage and
 * per-processor clock readings into a MHz figure. It also tests the CPU-clock refresh loop,
 * stepped by RefreshDriver over a CachedValue. A ManualClock records the sampler's sleeps instead
 * of sleeping, and ScriptedTicks counts its reads. Each test can then check how many readings a
 * value took and how long the sampler waited.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <map>

#include "platform/cpu.hpp"
#include "support/host_fixtures.hpp"
#include "support/log_capture.hpp"
#include "support/refresh_driver.hpp"
#include "support/source_words.hpp"
#include "support/temp_dir.hpp"
#include "system/cpu_load.hpp"

namespace vyk::system {
namespace {

using namespace std::chrono_literals;

using platform::CpuTicks;

// Serves scripted tick readings, one list per call; the last repeats.
class ScriptedTicks {
 public:
  explicit ScriptedTicks(std::deque<std::vector<CpuTicks>> script) : script_(std::move(script)) {}
  // Hands out the front list and drops it only while another follows, so the last list answers
  // every later read.
  std::vector<CpuTicks> operator()() {
    auto next = script_.front();
    if (script_.size() > 1) script_.pop_front();
    ++reads;
    return next;
  }
  int reads = 0;

 private:
  std::deque<std::vector<CpuTicks>> script_;
};

TEST(CpuSamplerUsage, FirstReadingWaits120MsOnce) {
  platform::ManualClock clock;
  ScriptedTicks ticks({{{0, 0, 100}}, {{0, 50, 200}}, {{0, 50, 300}}});
  // Passed through std::ref so the sampler calls this very object and the test still sees its read
  // count; the clock reader answers zero MHz for every processor id.
  CpuSampler sampler(
      std::ref(ticks), [](const std::vector<unsigned>& ids) { return std::vector<std::uint64_t>(ids.size(), 0); },
      clock);
  // The first call takes three readings around one 120 ms sleep, and its value comes from the last
  // two: there the third field rose 100 and the second did not move, giving 0.
  EXPECT_EQ(sampler.usage_pct(), 0.0) << "the third read moved 100 idle ticks";
  EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::nanoseconds>{120ms}));
  EXPECT_EQ(ticks.reads, 3);
  sampler.usage_pct();
  EXPECT_EQ(clock.sleeps().size(), 1u);
}

TEST(CpuSamplerUsage, ZeroLengthIntervalKeepsThePreviousValue) {
  platform::ManualClock clock;
  ScriptedTicks ticks({{{0, 0, 100}}, {{0, 50, 200}}, {{0, 100, 300}}, {{0, 100, 300}}, {{0, 100, 250}}});
  CpuSampler sampler(
      std::ref(ticks), [](const std::vector<unsigned>& ids) { return std::vector<std::uint64_t>(ids.size(), 0); },
      clock);
  // From the second to the third reading the second field rose 50 and the third 100, giving 50;
  // the fourth reading repeats the third, and the fifth has the third field fall.
  EXPECT_EQ(sampler.usage_pct(), 50.0);
  EXPECT_EQ(sampler.usage_pct(), 50.0) << "no tick passed: the previous value, never NaN";
  EXPECT_EQ(sampler.usage_pct(), 50.0) << "a counter that went back keeps the previous value too";
}

TEST(CpuSamplerUsage, MeanIsTakenInSinglePrecision) {
  platform::ManualClock clock;
  ScriptedTicks ticks({{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 100, 100}, {1, 0, 100}, {2, 0, 100}}});
  CpuSampler sampler(
      std::ref(ticks), [](const std::vector<unsigned>& ids) { return std::vector<std::uint64_t>(ids.size(), 0); },
      clock);
  // Processor 0 rose 100 in both fields and the others only in the third, so the shares are 100, 0
  // and 0; their mean taken in float is 33.33333206..., not the double 33.333....
  EXPECT_EQ(sampler.usage_pct(), 33.33333206176758);
}

TEST(CpuSamplerUsage, NoProcessorsGiveZero) {
  platform::ManualClock clock;
  ScriptedTicks ticks(std::deque<std::vector<CpuTicks>>{std::vector<CpuTicks>{}});
  CpuSampler sampler(
      std::ref(ticks), [](const std::vector<unsigned>& ids) { return std::vector<std::uint64_t>(ids.size(), 0); },
      clock);
  EXPECT_EQ(sampler.usage_pct(), 0.0);
  int fallbacks = 0;
  EXPECT_EQ(sampler.frequency_mhz([&] { return ++fallbacks, 2600u; }), 2600u);
  EXPECT_EQ(fallbacks, 1);
}

TEST(CpuSamplerClock, IntegerMeanOrTheFallback) {
  platform::ManualClock clock;
  ScriptedTicks ticks({{{0, 0, 0}, {1, 0, 0}}});
  std::map<unsigned, std::uint64_t> mhz = {{0, 3000}, {1, 3001}};
  CpuSampler sampler(
      std::ref(ticks),
      [&](const std::vector<unsigned>& ids) {
        std::vector<std::uint64_t> out;
        for (unsigned id : ids) out.push_back(mhz[id]);
        return out;
      },
      clock);
  int fallbacks = 0;
  auto fallback = [&] { return ++fallbacks, 2095u; };
  // 3000 and 3001 MHz average to 3000 because the mean is an integer: 6001 / 2 truncates.
  EXPECT_EQ(sampler.frequency_mhz(fallback), 3000u);
  EXPECT_EQ(fallbacks, 0);
  mhz = {{0, 0}, {1, 0}};
  // Readings that are all zero count as none, so the fallback answers.
  EXPECT_EQ(sampler.frequency_mhz(fallback), 2095u);
  EXPECT_EQ(fallbacks, 1);
}

TEST(CpuClockDaemon, PrimesOnlyOnAValueThenStoresEveryFourSeconds) {
  vyk::testing::LogCapture logs;
  CachedValue<std::uint32_t> cache;
  std::deque<std::optional<std::uint32_t>> results = {std::nullopt, 2600u, std::nullopt, 2095u};
  vyk::testing::RefreshDriver<std::uint32_t> daemon(cache, cpu_clock_refresh([&] {
                                                      auto next = results.front();
                                                      results.pop_front();
                                                      return next;
                                                    }));
  // The first query gives nothing, so starting neither fills the cache nor logs a priming line;
  // this driver's script leaves 2095 unread.
  daemon.start();
  EXPECT_EQ(cache.get(), std::nullopt);
  EXPECT_FALSE(logs.contains("primed"));
  daemon.step();
  EXPECT_EQ(cache.get(), 2600u);
  daemon.step();
  EXPECT_EQ(cache.get(), std::nullopt) << "a failed query clears the cache";
  // Three queries ran and three 4 s pauses were recorded, the same after a value as after a miss.
  EXPECT_EQ(daemon.pauses(), (std::vector<std::chrono::nanoseconds>{4s, 4s, 4s}));

  CachedValue<std::uint32_t> primed_cache;
  vyk::testing::RefreshDriver<std::uint32_t> primed(primed_cache, cpu_clock_refresh([] { return 2095u; }));
  primed.start();
  EXPECT_EQ(primed_cache.get(), 2095u);
  EXPECT_TRUE(logs.contains("cpu_freq_mhz: " + vyk::testing::kSourceWords.clock_query + " daemon primed at 2095 MHz"));
}

}  // namespace
}  // namespace vyk::system
