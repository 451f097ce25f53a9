// The Windows readers on the machine the tests run on: every reading the
// rig's vitals are made of is there and plausible, through the Windows
// wiring of the sources where the program reads it that way.
#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <thread>

#include "platform/clock.hpp"
#include "platform/cpu.hpp"
#include "platform/disks.hpp"
#include "platform/host.hpp"
#include "platform/network.hpp"
#include "platform/nvml.hpp"
#include "platform/sources.hpp"
#include "support/log_capture.hpp"
#include "support/wait.hpp"

namespace vyk::platform {
namespace {

std::uint64_t total_ticks(const std::vector<CpuTicks>& ticks) {
  return std::accumulate(ticks.begin(), ticks.end(), std::uint64_t{0},
                         [](std::uint64_t sum, const CpuTicks& cpu) { return sum + cpu.total; });
}

class Win32Readers : public ::testing::Test {
 protected:
  NvmlHandle nvml{"nvml-absent.dll"};
  Sources sources = make_sources(nvml, system_clock());
};

TEST_F(Win32Readers, ProcessorTicksAdvanceOnEveryProcessor) {
  const auto first = sources.read_cpu_ticks();
  ASSERT_FALSE(first.empty());
  // Every processor of the system is listed, also those this process may not
  // run on (a test started under an affinity mask sees fewer).
  EXPECT_GE(first.size(), std::thread::hardware_concurrency());
  for (const auto& cpu : first) EXPECT_LE(cpu.busy, cpu.total) << "processor " << cpu.id;
  // Time passes between two samples: wait for the counters to show it.
  std::vector<CpuTicks> second;
  testing::wait_until(
      [&] {
        second = sources.read_cpu_ticks();
        return total_ticks(second) != total_ticks(first);
      },
      std::chrono::seconds(60));
  ASSERT_EQ(second.size(), first.size());
  EXPECT_GT(total_ticks(second), total_ticks(first));
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(second[i].id, first[i].id);
    EXPECT_GE(second[i].total, first[i].total) << "processor " << first[i].id;
    EXPECT_GE(second[i].busy, first[i].busy) << "processor " << first[i].id;
  }
  const auto model = read_cpu_model_name();
  ASSERT_TRUE(model.has_value());
  EXPECT_FALSE(model->empty());
}

TEST_F(Win32Readers, MemoryDiskUptimeAndHostAreThere) {
  const MemoryStatus memory = sources.read_memory_status();
  EXPECT_GT(memory.total_bytes, 0u);
  EXPECT_GT(memory.available_bytes, 0u);
  EXPECT_LE(memory.available_bytes, memory.total_bytes);

  const auto system_disk = read_system_disk_space();
  ASSERT_TRUE(system_disk.has_value());
  EXPECT_GT(system_disk->total_bytes, 0u);
  EXPECT_LE(system_disk->available_bytes, system_disk->total_bytes);
  const auto disks = read_mounted_disks();
  ASSERT_FALSE(disks.empty());
  bool system_listed = false;
  for (const auto& disk : disks) {
    EXPECT_GT(disk.total_bytes, 0u) << disk.mount;
    system_listed = system_listed || is_system_mount(disk.mount);
  }
  EXPECT_TRUE(system_listed);

  EXPECT_GT(read_system_uptime_seconds(), 0u);
  const auto host = read_host_name();
  ASSERT_TRUE(host.has_value());
  EXPECT_FALSE(host->empty());
}

TEST_F(Win32Readers, AtLeastOneInterfaceIsCounted) {
  const auto interfaces = sources.read_interface_counters();
  ASSERT_FALSE(interfaces.empty());
  for (const auto& counters : interfaces) EXPECT_FALSE(counters.name.empty());
}

// The engine counters answer with a list once the query is open, or with no
// reading and one WARN that names the step that failed.
TEST_F(Win32Readers, TheEngineCountersAnswerOrSayWhyNot) {
  testing::LogCapture log;
  const auto engines = sources.read_gpu_engines();
  if (engines) {
    EXPECT_EQ(log.count("INFO", "GPU engine counters open in-process (PDH)"), 1);
    for (const auto& engine : *engines)
      EXPECT_GE(engine.load_pct, 0.0) << "engine kind " << static_cast<int>(engine.kind);
    return;
  }
  const auto warnings = log.messages("WARN");
  ASSERT_EQ(warnings.size(), 1u);
  const std::string& why = warnings.front();
  const bool known_step = why.starts_with("PdhOpenQuery failed: 0x") ||
                          why.starts_with("PdhAddEnglishCounter(\\GPU Engine(*)\\Utilization Percentage) failed: 0x") ||
                          why.starts_with("PdhCollectQueryData (priming) failed: 0x");
  EXPECT_TRUE(known_step) << why;
  EXPECT_EQ(why.size(), why.find("0x") + 10) << "the status in eight hexadecimal digits: " << why;
}

}  // namespace
}  // namespace vyk::platform
