#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/amd_sysfs.hpp"
#include "support/log_capture.hpp"

namespace vyk::platform {
namespace {

using vyk::testing::LogCapture;

// --- Linux: amdgpu sysfs ---

const std::filesystem::path kFixtures = std::filesystem::path(VYK_TEST_FIXTURES) / "gpu";

TEST(AmdgpuSysfs, ReadsEachAmdCardWithinTheRanges) {
  auto result = read_amdgpu_sysfs(kFixtures / "amdgpu");
  ASSERT_TRUE(result.ok()) << result.error().message();
  const auto& gpus = result.value();
  ASSERT_EQ(gpus.size(), 2u);  // card1 is Intel's, card3 has no plausible temperature

  AmdGpu card0;
  card0.temperature_c = 45;
  card0.hotspot_c = 60;
  card0.utilization_pct = 37;
  card0.fan_pct = 128.0 * 100 / 255;
  card0.power_w = 150;
  card0.graphics_clock_mhz = 2500;
  card0.memory_clock_mhz = 1000;
  card0.adapter_index = 0;
  EXPECT_EQ(gpus[0], card0);

  // Unlabelled temp1 stands for the edge; out-of-range load, power and clock
  // are left out.
  AmdGpu card2;
  card2.temperature_c = 90;
  card2.adapter_index = 2;
  EXPECT_EQ(gpus[1], card2);
}

TEST(AmdgpuSysfs, NoAmdCardIsAFailureText) {
  EXPECT_EQ(read_amdgpu_sysfs(kFixtures / "amdgpu_none").error().message(), "no amdgpu device");
  EXPECT_EQ(read_amdgpu_sysfs(kFixtures / "no-such-root").error().message(), "no amdgpu device");
}

}  // namespace
}  // namespace vyk::platform
