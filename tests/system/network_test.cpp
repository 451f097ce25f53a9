/*
 * Tests the network rate path. Interface byte totals are summed with loopback and pseudo
 * interfaces left out. Two timed samples give upload and download rates in kilobits per second.
 * The sampler keeps the previous sample between calls and copies in the cached ping.
 */
#include <gtest/gtest.h>

#include "support/host_fixtures.hpp"
#include "system/network.hpp"

namespace vyk::system {
namespace {

using namespace std::chrono_literals;

using platform::InterfaceCounters;

TEST(InterfaceCountersSum, LoopbackAndPseudoInterfacesAreSkipped) {
  // Only "Ethernet" and "Wi-Fi" count: 70 + 5 = 75 received and 30 + 5 = 35 transmitted.
  // "isatap.PSEUDO" shows that the pseudo match ignores case.
  const auto totals = sum_interface_counters({{"Loopback Pseudo-Interface 1", 1000, 1000},
                                              {"lo", 500, 500},
                                              {"Ethernet", 70, 30},
                                              {"Wi-Fi", 5, 5},
                                              {"isatap.PSEUDO", 9, 9}});
  EXPECT_EQ(totals.received, 75u);
  EXPECT_EQ(totals.transmitted, 35u);
}

TEST(NetworkRates, KilobitsPerSecondBetweenSamples) {
  const platform::Clock::Instant t0{std::chrono::hours(1)};
  const CounterSample before{{1'000'000, 2'000'000}, t0};
  // Received rises by 625,000 bytes over 5 s, which is 125,000 B/s, 1,000,000 bit/s, or 1000 kbps
  // down. Transmitted rises by 62,500 bytes, which is 100 kbps up.
  const CounterSample later{{1'625'000, 2'062'500}, t0 + 5s};
  auto [up, down] = compute_rates(before, later);
  EXPECT_DOUBLE_EQ(down, 1000.0);
  EXPECT_DOUBLE_EQ(up, 100.0);

  // With no earlier sample or no elapsed time there is nothing to divide by, so both rates are
  // zero.
  EXPECT_EQ(compute_rates(std::nullopt, later), (std::pair{0.0, 0.0})) << "first sample";
  EXPECT_EQ(compute_rates(later, later), (std::pair{0.0, 0.0})) << "same instant";
  // Received rose by one byte but transmitted fell from 2,062,500 to 2,000,000. A single falling
  // total zeroes both rates.
  EXPECT_EQ(compute_rates(later, CounterSample{{1'625'001, 2'000'000}, t0 + 10s}), (std::pair{0.0, 0.0}))
      << "a total that went down";
}

TEST(NetworkSamplerFlow, ReplacesThePreviousSampleEveryCallAndCopiesThePing) {
  platform::ManualClock clock;
  CachedValue<std::uint32_t> ping;
  std::vector<InterfaceCounters> counters = {{"eth0", 1000, 1000}};
  NetworkSampler sampler([&] { return counters; }, ping, clock);

  NetSample first = sampler.sample();
  EXPECT_EQ(first.up_kbps, 0.0);
  EXPECT_EQ(first.down_kbps, 0.0);
  EXPECT_EQ(first.ping_ms, std::nullopt);

  clock.advance(2s);
  // 250,000 bytes received over the 2 s advance gives 1000 kbps, and 25,000 bytes sent gives 100
  // kbps.
  counters = {{"eth0", 1000 + 250'000, 1000 + 25'000}};
  ping.set(12);
  NetSample second = sampler.sample();
  EXPECT_DOUBLE_EQ(second.down_kbps, 1000.0);
  EXPECT_DOUBLE_EQ(second.up_kbps, 100.0);
  EXPECT_EQ(second.ping_ms, 12u);

  counters = {{"eth0", 10, 10}};
  clock.advance(1s);
  // The falling totals still replace the stored sample, so the next call measures from 10 bytes:
  // 125,000 bytes in 1 s gives 1000 kbps.
  EXPECT_EQ(sampler.sample().down_kbps, 0.0) << "counter reset";
  counters = {{"eth0", 10 + 125'000, 10}};
  clock.advance(1s);
  EXPECT_DOUBLE_EQ(sampler.sample().down_kbps, 1000.0) << "measured from the new totals";
}

}  // namespace
}  // namespace vyk::system
