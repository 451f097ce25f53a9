#include <gtest/gtest.h>

#include "platform/network.hpp"
#include "support/host_fixtures.hpp"

namespace vyk::platform {
namespace {

using namespace std::chrono_literals;

using platform::InterfaceCounters;

TEST(InterfaceCountersParse, ReceivedAndTransmittedBytes) {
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

}  // namespace
}  // namespace vyk::platform
