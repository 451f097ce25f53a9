/*
 * Tests how one rig-health snapshot is assembled from injected readers. The checks cover the order
 * the readers are called in, the fallback values when a GPU or reading is missing, and the
 * throttle threshold with the choice of the hottest GPU. They also cover VRAM sums, which history
 * samples are recorded, and the session statistics fed by each snapshot. The process start clock
 * and UI frame-rate reports are tested at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/log_capture.hpp"
#include "system/process_start.hpp"
#include "system/rig_health.hpp"
#include "system/ui_frame_rate.hpp"

namespace vyk::system {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Fake readers that note the order of the calls and the history samples.
struct FakeRig {
  // Each field is what the matching reader returns. calls lists reader names in call order, and
  // samples holds each metric name and value sent to the history sink.
  std::vector<GpuTelemetry> rows;
  std::optional<double> cpu_temp;
  double cpu_usage = 25.0;
  NetSample network;
  // 16 GiB total with 4 GiB available, which gives 16.0 GB and 75% used.
  platform::MemoryStatus memory{16ull << 30, 4ull << 30};
  std::vector<records::DiskInfo> disks;
  SessionStats stats;
  std::vector<std::string> calls;
  std::vector<std::pair<std::string, double>> samples;

  // The lambdas fill the reader set by position, so their order must match its members. Each one
  // logs its name before answering.
  RigReaders readers() {
    return {
        [this] {
          calls.push_back("detect_gpu");
          return records::GpuInfo{records::GpuVendor::unknown, "(detection failed)", 0, std::nullopt};
        },
        [this] {
          calls.push_back("system_disk_gb");
          return std::pair{40.0, 100.0};
        },
        [this] {
          calls.push_back("read_gpu_telemetry");
          return rows;
        },
        [this] {
          calls.push_back("cpu_usage_pct");
          return cpu_usage;
        },
        [this] {
          calls.push_back("cpu_temp_c");
          return cpu_temp;
        },
        [this](std::optional<double> a, std::optional<double> b, std::optional<double> c, double d) {
          calls.push_back("record_session_stats");
          return stats.record(a, b, c, d);
        },
        [this] {
          calls.push_back("sample_network");
          return network;
        },
        [this] {
          calls.push_back("host_name");
          return std::string("rig-01");
        },
        [this] {
          calls.push_back("uptime");
          return std::uint64_t{3600};
        },
        [this] {
          calls.push_back("process_uptime");
          return std::uint64_t{42};
        },
        [this] {
          calls.push_back("cpu_brand");
          return std::string("AMD EPYC");
        },
        [this] {
          calls.push_back("memory");
          return memory;
        },
        [this] {
          calls.push_back("cpu_freq_mhz");
          return std::uint32_t{2095};
        },
        [this] {
          calls.push_back("list_disks");
          return disks;
        },
        [this](std::string_view metric, double value) { samples.emplace_back(metric, value); },
    };
  }
};

// Builds a GPU row with only temperature and load set and every other field left at its default.
GpuTelemetry row(std::optional<double> temperature, std::optional<double> load = std::nullopt) {
  GpuTelemetry telemetry;
  telemetry.temperature_c = temperature;
  telemetry.utilization_pct = load;
  return telemetry;
}

std::vector<std::string> sample_names(const FakeRig& rig) {
  std::vector<std::string> names;
  for (const auto& sample : rig.samples) names.push_back(sample.first);
  return names;
}

TEST(RigHealthAssembly, NoGpuRowsGiveTheNoGpuValues) {
  FakeRig rig;
  rig.disks = {{"/", "/dev/vda", "hdd", "ext4", 100.0, 40.0, false}};
  const auto snapshot = assemble_rig_health(rig.readers());

  // The readers are called in this order, and the history sink is not part of it.
  EXPECT_EQ(rig.calls,
            (std::vector<std::string>{"detect_gpu", "system_disk_gb", "read_gpu_telemetry", "cpu_usage_pct",
                                      "cpu_temp_c", "record_session_stats", "sample_network", "host_name", "uptime",
                                      "process_uptime", "cpu_brand", "memory", "cpu_freq_mhz", "list_disks"}));
  // A missing reading is shown as current -1 with zero averages, high and low.
  const records::TemperatureStat none{-1.0, 0, 0, 0, 0};
  EXPECT_EQ(json::to_compact(snapshot.gpu_temp), json::to_compact(none));
  EXPECT_EQ(snapshot.gpu_usage.current_pct, -1.0);
  EXPECT_EQ(snapshot.cpu_temp.current, -1.0);
  EXPECT_FALSE(snapshot.is_throttled);
  EXPECT_EQ(snapshot.gpu_clock_mhz, 0u);
  EXPECT_EQ(snapshot.mem_clock_mhz, 0u);
  EXPECT_EQ(snapshot.vram_used_mb, 0u);
  EXPECT_EQ(snapshot.vram_total_mb, 0u);
  EXPECT_EQ(snapshot.ram_total_gb, 16.0);
  EXPECT_EQ(snapshot.ram_used_pct, 75.0);
  // With no GPU rows and no CPU temperature those samples are skipped. Mount "/" loses its slash,
  // giving "disk__used_pct".
  EXPECT_EQ(sample_names(rig), (std::vector<std::string>{"cpu_util", "ram_used_pct", "disk__used_pct"}));
  // 40 GB free of 100 means 60% used.
  EXPECT_EQ(rig.samples.back().second, 60.0);
}

TEST(RigHealthAssembly, GoldenCompactJson) {
  FakeRig rig;
  rig.rows = {row(83.0, 40.0)};
  rig.rows[0].memory_used_mb = 2048;
  rig.rows[0].memory_total_mb = 8192;
  rig.rows[0].graphics_clock_mhz = 1800;
  rig.rows[0].memory_clock_mhz = 7000;
  rig.cpu_temp = 50.5;
  rig.disks = {{"C:\\", std::nullopt, "ssd", "NTFS", 100.0, 25.0, false}};
  const auto snapshot = assemble_rig_health(rig.readers());
  // A single snapshot makes every average, high and low equal to the current reading. 83.0 reaches
  // the throttle threshold, so isThrottled is true.
  EXPECT_EQ(json::to_compact(snapshot),
            R"J({"hostname":"rig-01","uptimeSeconds":3600,"vykZeltUptimeSeconds":42,"cpuModel":"AMD EPYC",)J"
            R"J("ramTotalGb":16.0,"gpu":{"vendor":"unknown","model":"(detection failed)","vramMb":0,)J"
            R"J("driverVersion":null},"gpuTemp":{"current":83.0,"averageSession":83.0,"averageAllTime":83.0,)J"
            R"J("high":83.0,"low":83.0},"gpuUsage":{"currentPct":40.0,"averageSession":40.0,"averageAllTime":40.0,)J"
            R"J("high":40.0,"low":40.0},"cpuTemp":{"current":50.5,"averageSession":50.5,"averageAllTime":50.5,)J"
            R"J("high":50.5,"low":50.5},"cpuUsage":{"currentPct":25.0,"averageSession":25.0,)J"
            R"J("averageAllTime":25.0,"high":25.0,"low":25.0},"ramUsedPct":75.0,"diskFreeGb":40.0,)J"
            R"J("diskTotalGb":100.0,"isThrottled":true,"cpuFreqMhz":2095,"gpuClockMhz":1800,"memClockMhz":7000,)J"
            R"J("vramUsedMb":2048,"vramTotalMb":8192,"netUpKbps":0.0,"netDownKbps":0.0,"netPingMs":null,)J"
            R"J("disks":[{"mount":"C:\\","name":null,"kind":"ssd","fileSystem":"NTFS","totalGb":100.0,)J"
            R"J("freeGb":25.0,"removable":false}]})J");
  // "C:\\" loses its colon and backslash, giving "disk_C_used_pct".
  EXPECT_EQ(sample_names(rig), (std::vector<std::string>{"gpu_temp", "gpu_util", "cpu_util", "cpu_temp", "ram_used_pct",
                                                         "vram_used_pct", "disk_C_used_pct"}));
  // The sixth sample is vram_used_pct: 2048 of 8192 MB is 25%.
  EXPECT_EQ(rig.samples[5].second, 25.0);
}

TEST(RigHealthAssembly, ThrottleThresholdAndHottestFold) {
  struct Case {
    std::vector<GpuTelemetry> rows;
    std::optional<double> hottest;
    bool throttled;
  };
  // 83.0 throttles and 82.9 does not, so the threshold is 83 inclusive. The hottest row is
  // reported, and missing or NaN rows are passed over in either position.
  const Case cases[] = {
      {{row(83.0)}, 83.0, true},           {{row(82.9)}, 82.9, false},
      {{row(70), row(75)}, 75.0, false},   {{row(std::nullopt), row(60)}, 60.0, false},
      {{row(kNaN), row(60)}, 60.0, false}, {{row(60), row(kNaN)}, 60.0, false},
  };
  for (const auto& c : cases) {
    FakeRig rig;
    rig.rows = c.rows;
    const auto snapshot = assemble_rig_health(rig.readers());
    EXPECT_EQ(snapshot.is_throttled, c.throttled);
    EXPECT_EQ(snapshot.gpu_temp.current, *c.hottest);
  }
  // A lone NaN still comes back as a present value, while a lone missing reading gives nothing.
  EXPECT_EQ(max_present({std::nullopt}), std::nullopt);
  EXPECT_TRUE(std::isnan(*max_present({kNaN})));
}

TEST(RigHealthAssembly, VramSumsWrapAndSaturate) {
  FakeRig rig;
  rig.rows = {row(50), row(50)};
  // 4294967295 + 1 wraps to 0 in 32 bits. The used sizes saturate, with -5 giving 0 and 8191.9
  // giving 8191, for a sum of 8191.
  rig.rows[0].memory_total_mb = 4294967295.0;
  rig.rows[1].memory_total_mb = 1;
  rig.rows[0].memory_used_mb = -5;
  rig.rows[1].memory_used_mb = 8191.9;
  auto snapshot = assemble_rig_health(rig.readers());
  EXPECT_EQ(snapshot.vram_total_mb, 0u) << "the 32-bit sum wraps";
  EXPECT_EQ(snapshot.vram_used_mb, 8191u);
  // With a total of 0, no VRAM percentage sample is recorded.
  for (const auto& sample : rig.samples) EXPECT_NE(sample.first, "vram_used_pct");

  rig.rows = {row(50)};
  // 5e9 MB is above the 32-bit range and saturates to 4294967295.
  rig.rows[0].memory_used_mb = 5e9;
  rig.rows[0].memory_total_mb = 1000;
  snapshot = assemble_rig_health(rig.readers());
  EXPECT_EQ(snapshot.vram_used_mb, 4294967295u);
}

TEST(RigHealthAssembly, NetworkSamplesOnlyWhenPositiveOrPresent) {
  FakeRig rig;
  // No ping and zero rates record no network samples. Zero memory gives 0% instead of dividing by
  // zero.
  rig.network = {std::nullopt, 0.0, 0.0};
  rig.memory = {0, 0};
  auto snapshot = assemble_rig_health(rig.readers());
  EXPECT_EQ(snapshot.ram_total_gb, 0.0);
  EXPECT_EQ(snapshot.ram_used_pct, 0.0);
  EXPECT_EQ(sample_names(rig), (std::vector<std::string>{"cpu_util", "ram_used_pct"}));

  rig.samples.clear();
  // Ping 12 and upload 100 are recorded, while the NaN download is skipped.
  rig.network = {12u, 100.0, kNaN};
  // 1 GiB total with 2 GiB available gives (1 - 2) / 1, or -100%.
  rig.memory = {1ull << 30, 2ull << 30};
  snapshot = assemble_rig_health(rig.readers());
  EXPECT_EQ(snapshot.ram_used_pct, -100.0) << "more available than total does not wrap around";
  EXPECT_EQ(sample_names(rig), (std::vector<std::string>{"cpu_util", "ram_used_pct", "net_up_kbps", "net_ping_ms"}));
  EXPECT_EQ(disk_metric_name("/"), "disk__used_pct");
  // Slashes are dropped and the space is kept.
  EXPECT_EQ(disk_metric_name("/media/usb stick"), "disk_mediausb stick_used_pct");
}

// The arguments are GPU temperature, GPU usage, CPU temperature and CPU usage, in that order.
TEST(SessionStatistics, AbsentRoundsKeepTheAccumulator) {
  SessionStats stats;
  auto first = stats.record(std::nullopt, std::nullopt, 40.0, 10.0);
  EXPECT_EQ(first.cpu_temp.current, 40.0);
  EXPECT_EQ(first.cpu_temp.high, 40.0);
  EXPECT_EQ(first.cpu_temp.low, 40.0);
  EXPECT_EQ(first.cpu_temp.average_all_time, 40.0);

  // An absent CPU temperature reports the no-reading value for this round only. CPU usage averages
  // (10 + 30) / 2 = 20.
  auto second = stats.record(std::nullopt, std::nullopt, std::nullopt, 30.0);
  EXPECT_EQ(json::to_compact(second.cpu_temp), json::to_compact(records::TemperatureStat{-1.0, 0, 0, 0, 0}));
  EXPECT_EQ(second.cpu_usage.average_session, 20.0);

  auto third = stats.record(std::nullopt, std::nullopt, 60.0, 20.0);
  // The absent round was not counted, so the session average is (40 + 60) / 2 = 50 and the earlier
  // low of 40 is kept.
  EXPECT_EQ(third.cpu_temp.average_session, 50.0);
  EXPECT_EQ(third.cpu_temp.high, 60.0);
  EXPECT_EQ(third.cpu_temp.low, 40.0);
}

TEST(SessionStatistics, NonFiniteReadingsNeverPoisonTheAverages) {
  SessionStats stats;
  stats.record(70.0, 50.0, 45.0, 10.0);
  auto bad = stats.record(kNaN, kInf, kNaN, kNaN);
  EXPECT_EQ(bad.gpu_temp.current, -1.0) << "a reading that is not a number counts as no reading";
  EXPECT_EQ(bad.cpu_usage.current_pct, -1.0);
  auto next = stats.record(80.0, 60.0, 55.0, 30.0);
  // The NaN and infinite round added nothing, so the averages come from the other two rounds only:
  // (70 + 80) / 2 = 75, (50 + 60) / 2 = 55, (45 + 55) / 2 = 50 and (10 + 30) / 2 = 20.
  EXPECT_EQ(next.gpu_temp.average_session, 75.0);
  EXPECT_EQ(next.gpu_usage.average_all_time, 55.0);
  EXPECT_EQ(next.cpu_temp.average_session, 50.0);
  EXPECT_EQ(next.cpu_usage.average_session, 20.0);
}

TEST(ProcessStart, SetOnceAndCountedInWholeSeconds) {
  platform::ManualClock clock;
  mark_process_start(clock);
  const auto start = process_start(clock);
  clock.advance(std::chrono::milliseconds(2500));
  // The second mark is ignored, so the start stays at the first instant.
  mark_process_start(clock);
  EXPECT_EQ(process_start(clock), start) << "set once";
  // 2500 ms counts as 2 whole seconds, with the fraction dropped.
  EXPECT_EQ(seconds_since_process_start(clock), 2u);
}

TEST(UiFrameRateReport, RejectsNonFiniteAndNegative) {
  vyk::testing::LogCapture logs;
  UiFrameRate rate;
  EXPECT_EQ(rate.last(), std::nullopt);
  // NaN, both infinities and negative values are dropped silently, keeping no value and logging
  // nothing.
  for (double bad : {kNaN, kInf, -kInf, -1.0}) rate.report(bad, true);
  EXPECT_EQ(rate.last(), std::nullopt);
  EXPECT_TRUE(logs.lines().empty());
  rate.report(0.0, false);
  EXPECT_EQ(rate.last(), 0.0);
  rate.report(-0.0, false);
  // -0.0 is not below zero, so it is accepted and stored with its sign.
  EXPECT_TRUE(std::signbit(*rate.last())) << "negative zero is kept unchanged";
  rate.report(59.6, true);
  EXPECT_EQ(rate.last(), 59.6);
  // The warning names the rate rounded, so 59.6 shows as 60 FPS.
  EXPECT_TRUE(logs.contains(" WARN the window is drawing at 60 FPS — decorative motion paused"));
}

}  // namespace
}  // namespace vyk::system
