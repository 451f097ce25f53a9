/*
 * Checks the interface counter parser on /proc/net/dev text and the reader on a fixture root. Also
 * checks the iputils ping parser, which pulls a round-trip time in whole milliseconds from ping
 * output.
 */
#include <gtest/gtest.h>

#include "platform/linux/network.hpp"
#include "support/host_fixtures.hpp"

namespace vyk::platform {
namespace {

using namespace std::chrono_literals;

using platform::InterfaceCounters;

TEST(InterfaceCountersParse, ReceivedAndTransmittedBytes) {
  // The two header lines are not interfaces. Received bytes are the first number after the colon
  // and transmitted bytes the ninth, so a line with only three numbers is dropped.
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

TEST(IputilsPingOutput, TimeTokens) {
  struct Case {
    const char* output;
    std::optional<std::uint32_t> ms;
  };
  // A time is taken from a time= token and cut to whole milliseconds, not rounded: 12.3 gives 12,
  // 7.9 gives 7 and 0.045 gives 0. The rtt summary, a non-number, a negative value and the 'time
  // 0ms' total without '=' give nothing.
  const Case cases[] = {
      {"64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=12.3 ms\n", 12u},
      {"64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=0.045 ms\n", 0u},
      {"64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=1001 ms\n", 1001u},
      {"icmp_seq=1 time=7.9ms\n", 7u},
      {"rtt min/avg/max/mdev = 0.045/0.045/0.045/0.000 ms\n", std::nullopt},
      {"time=abc ms", std::nullopt},
      {"time=-3 ms", std::nullopt},
      {"1 packets transmitted, 0 received, 100% packet loss, time 0ms\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_iputils_ping_output(c.output), c.ms) << c.output;
}

}  // namespace
}  // namespace vyk::platform
