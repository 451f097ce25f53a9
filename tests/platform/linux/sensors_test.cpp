/*
 * Checks the Linux temperature readers. component_label names a sensor reading by chip and label,
 * with CPU added for CPU chips, and read_thermal_zones reads zone temperatures below a given root.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <deque>

#include "platform/linux/sensors.hpp"
#include "support/host_fixtures.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace vyk::platform {
namespace {

using namespace std::chrono_literals;

using platform::TemperatureComponent;

TEST(CpuTempComponents, KnownCpuChipsGetTheCpuPrefix) {
  // The chips coretemp, k10temp, zenpower and cpu_thermal get CPU between chip and label; nvme and
  // amdgpu keep just the chip and the label.
  EXPECT_EQ(platform::component_label("coretemp", "Package id 0"), "coretemp CPU Package id 0");
  EXPECT_EQ(platform::component_label("k10temp", "Tctl"), "k10temp CPU Tctl");
  EXPECT_EQ(platform::component_label("zenpower", "Tdie"), "zenpower CPU Tdie");
  EXPECT_EQ(platform::component_label("cpu_thermal", "temp1"), "cpu_thermal CPU temp1");
  EXPECT_EQ(platform::component_label("nvme", "Composite"), "nvme Composite");
  EXPECT_EQ(platform::component_label("amdgpu", "edge"), "amdgpu edge");
}

TEST(ThermalZones, ReadUnderARootInZoneOrder) {
  auto zones = platform::read_thermal_zones(host_testing::fixture_root());
  ASSERT_TRUE(zones);
  // Zones come back in zone order, not sorted by value, so 130.0 stays between 45.1 and 52.0.
  EXPECT_EQ(*zones, (std::vector<double>{45.1, 130.0, 52.0}));
  vyk::testing::TempDir empty;
  // A root with no thermal class gives no reading rather than an empty list.
  EXPECT_EQ(platform::read_thermal_zones(empty.path()), std::nullopt) << "no thermal class at all";
}

}  // namespace
}  // namespace vyk::platform
