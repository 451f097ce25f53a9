/*
 * Checks that build_heartbeat_payload turns a set of reader callbacks into the exact JSON beat,
 * and checks its helpers one by one. Fixture returns fixed readings through those callbacks, so
 * whole payloads can be compared as compact text. The mining, gate and session-job fields stay at
 * their defaults in every payload here. whole_hours, ram_used_pct and is_throttled get their own
 * tables. The last test wires rig_heartbeat_readers to a real RigTelemetry fed by scripted
 * platform sources, to show where the beat's CPU load comes from.
 */
#include "orvan/heartbeat_payload.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "platform/nvml.hpp"
#include "system/rig_telemetry.hpp"

namespace vyk::orvan {
namespace {

using system::GpuTelemetry;

// One beat's worth of fixture readings.
struct Fixture {
  records::GpuInfo gpu;
  std::vector<GpuTelemetry> rows;
  std::optional<double> cpu_temp;
  double cpu_usage = 0;
  platform::MemoryStatus memory;
  std::uint64_t session_seconds = 0;
  std::optional<double> ui_fps;

  // Each lambda captures this and reads the field at call time, so the readers must not outlive
  // the fixture. They are listed in HeartbeatReaders' member order, with the hostname fixed at
  // "rig-01".
  HeartbeatReaders readers() const {
    return {[this] { return gpu; },
            [this] { return rows; },
            [] { return std::string("rig-01"); },
            [this] { return cpu_temp; },
            [this] { return cpu_usage; },
            [this] { return memory; },
            [this] { return session_seconds; },
            [this] { return ui_fps; }};
  }
};

// Sets only temperature, load and clock. Every other reading, hot spot included, keeps its
// default.
GpuTelemetry row(std::optional<double> temperature, std::optional<double> load = std::nullopt,
                 std::optional<std::uint32_t> clock = std::nullopt) {
  GpuTelemetry telemetry;
  telemetry.temperature_c = temperature;
  telemetry.utilization_pct = load;
  telemetry.graphics_clock_mhz = clock;
  telemetry.name = "adapter";
  return telemetry;
}

constexpr std::uint64_t kGiB = 1ull << 30;

// With no rows, GPU temperature, load, clock and is_throttled are null. Memory {16 GiB total, 4
// GiB free} gives (16 - 4) / 16 = 75.0. whole_hours(7199) is 1 because the division rounds down.
// No user gives a null user_id.
TEST(HeartbeatPayload, SignedOutWithoutGpuReadingsCarriesNullsAndAllThirtyKeys) {
  Fixture fixture;
  fixture.gpu = {records::GpuVendor::unknown, "(detection failed)", 0, std::nullopt};
  fixture.cpu_usage = 12.5;
  fixture.memory = {16 * kGiB, 4 * kGiB};
  fixture.session_seconds = 3725;

  const auto payload = build_heartbeat_payload(fixture.readers(), "rig-abc", std::nullopt, whole_hours(7199));

  EXPECT_EQ(json::to_compact(payload),
            R"j({"rig_id":"rig-abc","user_id":null,"hostname":"rig-01","gpu_model":"(detection failed)",)j"
            R"("gpu_vendor":"unknown","vram_mb":0,"app_version":"0.10.1","gpu_temp_c":null,"cpu_temp_c":null,)"
            R"("gpu_util_pct":null,"cpu_util_pct":12.5,"ram_used_pct":75.0,"gpu_clock_mhz":null,)"
            R"("is_throttled":null,"care_subscribed":false,"hours_since_last_service":1,"session_seconds":3725,)"
            R"("ui_fps":null,"phase":"idle","gate":"off","miner_running":false,"miner_dry_run":false,)"
            R"("mining_enabled":false,"cpu_mining_enabled":false,"is_afk":false,"session_mining_seconds":0,)"
            R"("session_job_seconds":0,"session_jobs_completed":0,"session_gross_eur":0.0,"session_sats":0.0})");
}

// A single row fills GPU temperature, load and clock. Its 64.0 is below the 83 threshold, so
// is_throttled is false rather than null. 3599 seconds make 0 hours.
TEST(HeartbeatPayload, SignedInWithOneNvidiaRow) {
  Fixture fixture;
  fixture.gpu = {records::GpuVendor::nvidia, "NVIDIA GeForce RTX 3080", 8192, "551.23"};
  fixture.rows = {row(64.0, 97.0, 1830)};
  fixture.cpu_temp = 51.25;
  fixture.cpu_usage = 33.0;
  fixture.memory = {0, 0};  // a total of 0 gives 0.0, never null
  fixture.session_seconds = 61;
  fixture.ui_fps = 59.94;

  const auto payload = build_heartbeat_payload(fixture.readers(), "rig-abc", "u_42", whole_hours(3599));

  EXPECT_EQ(json::to_compact(payload),
            R"({"rig_id":"rig-abc","user_id":"u_42","hostname":"rig-01","gpu_model":"NVIDIA GeForce RTX 3080",)"
            R"("gpu_vendor":"nvidia","vram_mb":8192,"app_version":"0.10.1","gpu_temp_c":64.0,"cpu_temp_c":51.25,)"
            R"("gpu_util_pct":97.0,"cpu_util_pct":33.0,"ram_used_pct":0.0,"gpu_clock_mhz":1830,)"
            R"("is_throttled":false,"care_subscribed":false,"hours_since_last_service":0,"session_seconds":61,)"
            R"("ui_fps":59.94,"phase":"idle","gate":"off","miner_running":false,"miner_dry_run":false,)"
            R"("mining_enabled":false,"cpu_mining_enabled":false,"is_afk":false,"session_mining_seconds":0,)"
            R"("session_job_seconds":0,"session_jobs_completed":0,"session_gross_eur":0.0,"session_sats":0.0})");
}

// The first row's missing load and clock stay null even though the second row has them. Throttling
// still uses the hottest row, and 85 ≥ 83. Memory (8 - 6) / 8 gives 25.0. The hours argument,
// 5000, passes through unchanged.
TEST(HeartbeatPayload, TwoRowsTakeTheFirstRowsReadingsAndTheHottestForThrottling) {
  Fixture fixture;
  fixture.gpu = {records::GpuVendor::amd, "Radeon RX 7900 XTX", 24576, std::nullopt};
  // The first row has a temperature but no load or clock; the second has all.
  fixture.rows = {row(70.0), row(85.0, 50.0, 2400)};
  fixture.memory = {8 * kGiB, 6 * kGiB};
  fixture.ui_fps = 60.0;

  const auto payload = build_heartbeat_payload(fixture.readers(), "rig-abc", "u_42", 5000);
  const auto text = json::to_compact(payload);

  EXPECT_NE(text.find(R"("gpu_vendor":"amd","vram_mb":24576,)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("gpu_temp_c":70.0,)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("gpu_util_pct":null,)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("ram_used_pct":25.0,"gpu_clock_mhz":null,"is_throttled":true,)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("hours_since_last_service":5000,)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("ui_fps":60.0,)"), std::string::npos) << text;
}

// The threshold is 83 inclusive. With no temperature at all the result is null. NaN only counts
// when no number exists, and then it gives false. hotspot_c is never looked at.
TEST(HeartbeatPayload, ThrottlingLooksAtTheHottestTemperatureOnly) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  GpuTelemetry hot_spot_only = row(60.0);
  hot_spot_only.hotspot_c = 95.0;
  struct Case {
    const char* name;
    std::vector<GpuTelemetry> rows;
    std::optional<bool> expected;
  };
  const Case cases[] = {
      {"no rows", {}, std::nullopt},
      {"rows without a temperature", {row(std::nullopt, 40.0), row(std::nullopt)}, std::nullopt},
      {"exactly at the threshold", {row(83.0)}, true},
      {"just below", {row(82.9)}, false},
      {"hottest row is not the first", {row(70.0), row(std::nullopt), row(85.0)}, true},
      {"only NaN", {row(nan)}, false},
      {"NaN never hides a number", {row(nan), row(90.0)}, true},
      {"a number is not replaced by NaN", {row(90.0), row(nan)}, true},
      {"hot spot does not count", {hot_spot_only}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_throttled(c.rows), c.expected) << c.name;
}

// Hours are seconds divided by 3600, rounded down. A zero total gives 0.0, so there is no division
// by zero.
TEST(HeartbeatPayload, ComputedFigures) {
  EXPECT_EQ(whole_hours(7199), 1u);
  EXPECT_EQ(whole_hours(3599), 0u);
  EXPECT_EQ(whole_hours(7200), 2u);
  EXPECT_DOUBLE_EQ(ram_used_pct({0, 0}), 0.0);
  EXPECT_DOUBLE_EQ(ram_used_pct({4 * kGiB, 1 * kGiB}), 75.0);
  EXPECT_DOUBLE_EQ(ram_used_pct({4 * kGiB, 4 * kGiB}), 0.0);
}

// Reports no adapter and no memory, so telemetry gets no GPU readings from these queries.
struct NoAdapter final : platform::GpuAdapterQueries {
  std::optional<platform::GpuAdapter> find_adapter() override { return std::nullopt; }
  std::optional<std::uint64_t> adapter_memory_bytes(std::string_view) override { return std::nullopt; }
};

// The beat shows the CPU load of the counter sample the snapshot shows and
// reads no tick counter itself, so the next sample still covers the whole
// time since the one before.
TEST(HeartbeatPayload, CpuLoadIsTheSnapshotsCounterSample) {
  // The test changes ticks between samples, and tick_reads counts every time the sources read the
  // counter.
  platform::CpuTicks ticks{0, 0, 0};
  int tick_reads = 0;
  const platform::Sources sources{
      .read_cpu_ticks =
          [&] {
            ++tick_reads;
            return std::vector<platform::CpuTicks>{ticks};
          },
      .read_cpu_frequencies_mhz = [](const std::vector<unsigned>&) { return std::vector<std::uint64_t>{3000}; },
      .read_interface_counters = [] { return std::vector<platform::InterfaceCounters>{}; },
      .gpu_adapter_queries = std::make_shared<NoAdapter>(),
      .read_amd_gpus = [] { return platform::AmdReadResult(Error("none")); },
      .read_gpu_engines = [] { return platform::EngineSamples(); },
      .read_temperature_components = [] { return std::vector<platform::TemperatureComponent>{}; },
      .read_thermal_zones = [] { return std::optional<std::vector<double>>(); },
      .read_cpu_clock_fallback_mhz = [] { return std::optional<std::uint32_t>(); },
      .read_hwinfo_cpu_temp = [] { return std::optional<double>(); },
      .read_memory_status =
          [] {
            return platform::MemoryStatus{16 * kGiB, 4 * kGiB};
          },
  };
  platform::ManualClock clock;
  platform::NvmlHandle nvml("libnvidia-ml-absent.so.1");
  system::RigTelemetry telemetry(clock, sources, nvml, "127.0.0.1");
  system::UiFrameRate ui_frame_rate;
  const HeartbeatReaders beat = rig_heartbeat_readers(telemetry, ui_frame_rate, clock);
  const system::RigReaders snapshot = telemetry.readers([](std::string_view, double) {});

  // Before any sample the load is 0.0. Asking for it reads no counter.
  EXPECT_EQ(beat.cpu_usage_pct(), 0.0) << "before the first sample";
  EXPECT_EQ(tick_reads, 0);

  telemetry.sample_counters();
  ticks = {0, 25, 100};
  telemetry.sample_counters();
  // The counter moves after the last sample. The beat must still report 25.0, which comes from the
  // sample, and not a live reading.
  ticks = {0, 125, 200};  // fully busy since that sample
  const int reads_before_beat = tick_reads;
  EXPECT_EQ(beat.cpu_usage_pct(), 25.0);
  EXPECT_EQ(snapshot.cpu_usage_pct(), 25.0);
  EXPECT_EQ(tick_reads, reads_before_beat) << "the beat reads no tick counter";

  ticks = {0, 150, 300};
  telemetry.sample_counters();
  // From the sample taken at 25 and 100 to the one at 150 and 300, that is 125 of 200, so the
  // snapshot and the beat agree on 62.5.
  EXPECT_EQ(snapshot.cpu_usage_pct(), 62.5) << "125 busy of 200 ticks since the last sample";
  EXPECT_EQ(beat.cpu_usage_pct(), 62.5);
}

}  // namespace
}  // namespace vyk::orvan
