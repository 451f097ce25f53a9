/*
 * Tests the Linux processor readers against a fixture root standing in for `/`. They cover
 * per-processor busy and total ticks from the stat file, current frequencies from the cpufreq
 * policies, and the clock and model name from cpuinfo text. Each reader returns empty, 0 or
 * `nullopt` when its file is missing.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <map>

#include "platform/linux/cpu.hpp"
#include "platform/linux/cpu_clock.hpp"
#include "support/host_fixtures.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace vyk::platform {
namespace {

using namespace std::chrono_literals;

using platform::CpuTicks;

// Only numbered `cpuN` lines are kept, and the aggregate `cpu` line is skipped. In the fixture
// both processors have 1500 busy of 5000 ticks.
TEST(CpuTicksParse, PerProcessorLinesOnly) {
  const auto ticks = platform::read_cpu_ticks(host_testing::fixture_root());
  ASSERT_EQ(ticks.size(), 2u);
  EXPECT_EQ(ticks[0].id, 0u);
  EXPECT_EQ(ticks[0].busy, 1500u);
  EXPECT_EQ(ticks[0].total, 5000u);
  EXPECT_EQ(ticks[1].id, 1u);
  EXPECT_EQ(ticks[1].busy, 1500u) << "I/O wait counts as idle";
  EXPECT_EQ(ticks[1].total, 5000u);
  EXPECT_TRUE(platform::parse_cpu_ticks("cpu  1 2 3 4\nintr 5\n").empty());
  vyk::testing::TempDir empty;
  EXPECT_TRUE(platform::read_cpu_ticks(empty.path()).empty());
}

TEST(CpuSamplerClock, CpufreqUnderARoot) {
  EXPECT_EQ(platform::read_cpu_frequency_mhz(0, host_testing::fixture_root()), 3600u);
  EXPECT_EQ(platform::read_cpu_frequency_mhz(1, host_testing::fixture_root()), 3601u);
  EXPECT_EQ(platform::read_cpu_frequency_mhz(7, host_testing::fixture_root()), 0u);
  // Processor 7 has no entry and reads as 0, in its own slot, so the results stay aligned with the
  // ids asked for.
  EXPECT_EQ(platform::read_cpu_frequencies_mhz({0, 1, 7}, host_testing::fixture_root()),
            (std::vector<std::uint64_t>{3600, 3601, 0}));

  // Without a frequency policy nothing past the first processor is asked.
  vyk::testing::TempDir no_policy;
  no_policy.write("sys/devices/system/cpu/cpu1/cpufreq/scaling_cur_freq", "2000000\n");
  std::filesystem::create_directories(no_policy.path() / "sys/devices/system/cpu/cpufreq");
  EXPECT_EQ(platform::read_cpu_frequencies_mhz({0, 1}, no_policy.path()), (std::vector<std::uint64_t>{0, 0}));
  no_policy.write("sys/devices/system/cpu/cpufreq/policy1/scaling_cur_freq", "2000000\n");
  // The policy value is in kHz, so 2'000'000 becomes 2000 MHz.
  EXPECT_EQ(platform::read_cpu_frequencies_mhz({0, 1}, no_policy.path()), (std::vector<std::uint64_t>{0, 2000}));
}

TEST(CpuClockQuery, CpuinfoMegahertzLines) {
  EXPECT_EQ(query_cpuinfo_clock(host_testing::fixture_root()), 3000u) << "3000.999 and 3001.000 truncate to 3000/3001";
  EXPECT_EQ(parse_cpuinfo_clock("processor : 0\nmodel name : X\n"), std::nullopt);
  // Of the three lines only 2600 is taken: the 50 MHz value and `nan` are not.
  EXPECT_EQ(parse_cpuinfo_clock("cpu MHz : 50.0\ncpu MHz : 2600.000\ncpu MHz : nan\n"), 2600u);
  vyk::testing::TempDir empty;
  EXPECT_EQ(query_cpuinfo_clock(empty.path()), std::nullopt);
}

TEST(CpuModelName, FirstProcessorsModelName) {
  EXPECT_EQ(parse_cpu_model_name(read_first_processor_info(host_testing::fixture_root())),
            "AMD Ryzen 7 5800X 8-Core Processor");
  // Only the first processor's block counts. A blank name gives an empty string, while text with
  // no processor at all gives `nullopt`.
  EXPECT_EQ(parse_cpu_model_name("processor : 0\nmodel name :    \n"), "") << "a name of spaces is empty, not unknown";
  EXPECT_EQ(parse_cpu_model_name("processor : 0\nBogoMIPS : 50\n\nprocessor : 1\nmodel name : Late\n"), "");
  EXPECT_EQ(parse_cpu_model_name(""), std::nullopt);
  vyk::testing::TempDir empty;
  EXPECT_EQ(parse_cpu_model_name(read_first_processor_info(empty.path())), std::nullopt);
}

}  // namespace
}  // namespace vyk::platform
