/*
 * Tests the host network readers. They cover parsing a /proc/net/dev style table of per-interface
 * byte counters, summing counters while leaving out loopback and pseudo interfaces, and turning
 * two timed samples into kilobit-per-second rates. They also cover the sampler that keeps its
 * previous sample between calls. The sampler reads counters through a lambda over a local vector
 * and time from a manual clock, so each step sets new totals and advances the clock before
 * sampling.
 */
#include <gtest/gtest.h>

#include "host_test_support.hpp"
#include "system/network.hpp"

namespace vyk::system {
namespace {

using namespace std::chrono_literals;
using platform::InterfaceCounters;

TEST(InterfaceCountersParse, ReceivedAndTransmittedBytes) {
  // The row "short: 1 2 3" has too few fields and is dropped. Transmitted bytes are the ninth
  // number after the colon, here 301645.
  const auto all = platform::parse_interface_counters(
      "Inter-|   Receive |  Transmit\n face |bytes packets|bytes\n"
      "  eth0:12345678901234 7049 0 0 0 0 0 0 301645 3828 0 0 0 0 0 0\n"
      "  short: 1 2 3\n");
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].name, "eth0");
  EXPECT_EQ(all[0].received_bytes, 12345678901234u) << "a counter touching the colon still reads";
  EXPECT_EQ(all[0].transmitted_bytes, 301645u);

  const auto counted = platform::read_interface_counters(host_testing::fixture_root());
  ASSERT_EQ(counted.size(), 1u) << "lo and docker0 have no device behind them";
  EXPECT_EQ(counted[0].name, "eth0");
}

TEST(InterfaceCountersSum, LoopbackAndPseudoInterfacesAreSkipped) {
  // Names with Loopback or PSEUDO in any case, and "lo", are left out. That gives 70 + 5 = 75
  // received and 30 + 5 = 35 transmitted.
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
  const CounterSample later{{1'625'000, 2'062'500}, t0 + 5s};
  // 625000 received bytes over 5 s is 125000 B/s, times 8 gives 1000 kbit/s down. 62500 sent bytes
  // gives 100 kbit/s up. The pair comes back as (up, down).
  auto [up, down] = compute_rates(before, later);
  EXPECT_DOUBLE_EQ(down, 1000.0);
  EXPECT_DOUBLE_EQ(up, 100.0);

  EXPECT_EQ(compute_rates(std::nullopt, later), (std::pair{0.0, 0.0})) << "first sample";
  EXPECT_EQ(compute_rates(later, later), (std::pair{0.0, 0.0})) << "same instant";
  // Here received rose by one but transmitted fell, and both rates still come out zero.
  EXPECT_EQ(compute_rates(later, CounterSample{{1'625'001, 2'000'000}, t0 + 10s}), (std::pair{0.0, 0.0}))
      << "a total that went down";
}

TEST(NetworkSamplerFlow, ReplacesThePreviousSampleEveryCallAndCopiesThePing) {
  platform::ManualClock clock;
  PingCache ping;
  std::vector<InterfaceCounters> counters = {{"eth0", 1000, 1000}};
  // The lambda captures `counters` by reference, so each reassignment below changes what the next
  // `sample()` reads.
  NetworkSampler sampler([&] { return counters; }, ping, clock);

  NetSample first = sampler.sample();
  EXPECT_EQ(first.up_kbps, 0.0);
  EXPECT_EQ(first.down_kbps, 0.0);
  EXPECT_EQ(first.ping_ms, std::nullopt);

  clock.advance(2s);
  // 250000 bytes in 2 s gives 1000 kbit/s down, and 25000 bytes gives 100 kbit/s up.
  counters = {{"eth0", 1000 + 250'000, 1000 + 25'000}};
  ping.set(12);
  NetSample second = sampler.sample();
  EXPECT_DOUBLE_EQ(second.down_kbps, 1000.0);
  EXPECT_DOUBLE_EQ(second.up_kbps, 100.0);
  EXPECT_EQ(second.ping_ms, 12u);

  counters = {{"eth0", 10, 10}};
  clock.advance(1s);
  // The lower totals still replace the previous sample, so the next rate is measured from 10.
  EXPECT_EQ(sampler.sample().down_kbps, 0.0) << "counter reset";
  counters = {{"eth0", 10 + 125'000, 10}};
  clock.advance(1s);
  // 125000 bytes in 1 s from the new total of 10 gives 1000 kbit/s.
  EXPECT_DOUBLE_EQ(sampler.sample().down_kbps, 1000.0) << "measured from the new totals";
}

}  // namespace
}  // namespace vyk::system
