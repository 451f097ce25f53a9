/*
 * Checks the host memory and uptime readers. Memory comes from a meminfo file below a given root,
 * with a bare parser for older kernels, and uptime is compared against the boot-time clock.
 */
#include <gtest/gtest.h>

#include "platform/linux/host.hpp"
#include "support/host_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace vyk::platform {
namespace {

TEST(HostFacts, MemoryFromMeminfo) {
  const auto status = platform::read_memory_status(host_testing::fixture_root());
  // Meminfo values are in kB, so the fixture's 16,384,000 kB total becomes 16,384,000 × 1024
  // bytes.
  EXPECT_EQ(status.total_bytes, 16384000ull * 1024);
  EXPECT_EQ(status.available_bytes, 4096000ull * 1024);
  const auto old_kernel = platform::parse_memory_status("MemTotal: 1000 kB\nMemFree: 250 kB\n");
  EXPECT_EQ(old_kernel.available_bytes, 250ull * 1024) << "without MemAvailable the free memory counts";
  vyk::testing::TempDir empty;
  // A root with no meminfo gives zero totals rather than an error.
  EXPECT_EQ(platform::read_memory_status(empty.path()).total_bytes, 0u);
}

TEST(HostFacts, UptimeCountsFromBoot) {
  timespec boot{};
  // Boot time is read before the uptime, so the uptime can only be equal or larger. Up to 5 s are
  // allowed for a slow run.
  ASSERT_EQ(clock_gettime(CLOCK_BOOTTIME, &boot), 0);
  const auto uptime = platform::read_system_uptime_seconds();
  EXPECT_GE(uptime, static_cast<std::uint64_t>(boot.tv_sec));
  EXPECT_LE(uptime, static_cast<std::uint64_t>(boot.tv_sec) + 5);
}

}  // namespace
}  // namespace vyk::platform
