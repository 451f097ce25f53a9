#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "app/app_state.hpp"

#include <chrono>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/nvml.hpp"
#include "support/environment.hpp"
#include "support/fake_tool.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "system/telemetry.hpp"

namespace vyk::system {
namespace {

using namespace std::chrono_literals;
using vyk::testing::LogCapture;
using vyk::testing::TempDir;

// The tool's time limit, only a guard against a hang.
constexpr std::chrono::minutes kToolGuard{2};

// Builds the detected-adapter info that the folds take the name and total memory from; a vram_mb
// of 0 leaves memory_total_mb empty.
records::GpuInfo detected(const std::string& model, std::uint32_t vram_mb) {
  records::GpuInfo info;
  info.vendor = records::GpuVendor::amd;
  info.model = model;
  info.vram_mb = vram_mb;
  return info;
}

// --- nvidia-smi output ---

TEST(NvidiaSmiParser, FullLineGivesEveryReadingButTheHotSpot) {
  // Ten fields in nvidia-smi's query order; the hot-spot reading has no field there, so it stays
  // empty.
  auto rows = parse_nvidia_smi_line("0, NVIDIA GeForce RTX 3080, 45, 3, 1024, 10240, 25.50, 30, 210, 405\n");
  ASSERT_EQ(rows.size(), 1u);
  GpuTelemetry expected;
  expected.index = 0;
  expected.name = "NVIDIA GeForce RTX 3080";
  expected.temperature_c = 45;
  expected.utilization_pct = 3;
  expected.memory_used_mb = 1024;
  expected.memory_total_mb = 10240;
  expected.power_w = 25.5;
  expected.fan_pct = 30;
  expected.graphics_clock_mhz = 210;
  expected.memory_clock_mhz = 405;
  EXPECT_EQ(rows[0], expected);
}

// Blank, whitespace-only and single-field lines give no row, so seven lines yield four rows.
TEST(NvidiaSmiParser, MissingAndOddFieldsTable) {
  const std::string output =
      "+1, GPU A, [N/A], 7, [Not Supported], 8192, N/A, , -5, 1e12\r\n"
      "\r\n"
      "   \n"
      "2, Only Two\n"
      "lonely\n"
      "x9, GPU C, 50.5, abc, 1,2, 3, 4, nan, 5, extra, fields\n"
      "4294967296, GPU D, 1, 2, 3, 4, 5, 6, 7, 8";
  auto rows = parse_nvidia_smi_line(output);
  ASSERT_EQ(rows.size(), 4u);

  // Unreadable markers and empty fields become nullopt, -5 clamps to 0 and 1e12 saturates at the
  // 32-bit maximum.
  EXPECT_EQ(rows[0].index, 1u);
  EXPECT_EQ(rows[0].name, "GPU A");
  EXPECT_EQ(rows[0].temperature_c, std::nullopt);
  EXPECT_EQ(rows[0].utilization_pct, 7.0);
  EXPECT_EQ(rows[0].memory_used_mb, std::nullopt);
  EXPECT_EQ(rows[0].memory_total_mb, 8192.0);
  EXPECT_EQ(rows[0].power_w, std::nullopt);
  EXPECT_EQ(rows[0].fan_pct, std::nullopt);
  EXPECT_EQ(rows[0].graphics_clock_mhz, 0u);  // -5 clamps to 0
  EXPECT_EQ(rows[0].memory_clock_mhz, 4294967295u);
  EXPECT_EQ(rows[0].hotspot_c, std::nullopt);

  GpuTelemetry two;
  two.index = 2;
  two.name = "Only Two";
  EXPECT_EQ(rows[1], two);

  // Its embedded "1,2" splits into two fields, which shifts memory used and total to 1 and 2; the
  // fields after the tenth are ignored.
  EXPECT_EQ(rows[2].index, 0u);  // "x9" is unreadable
  EXPECT_EQ(rows[2].temperature_c, 50.5);
  EXPECT_EQ(rows[2].utilization_pct, std::nullopt);
  EXPECT_EQ(rows[2].memory_used_mb, 1.0);
  EXPECT_EQ(rows[2].memory_total_mb, 2.0);
  EXPECT_EQ(rows[2].graphics_clock_mhz, 0u);  // NaN gives 0
  EXPECT_EQ(rows[2].memory_clock_mhz, 5u);

  EXPECT_EQ(rows[3].index, 0u);  // too large for 32 bits
}

// Saves the locale, switches it for the parse only, and restores it before any ASSERT can return
// early, so later tests keep the locale.
TEST(NvidiaSmiParser, NumbersIgnoreTheProcessLocale) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = previous != nullptr ? previous : "C";
  // Where a German locale exists, a comma would be its decimal mark.
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  auto rows = parse_nvidia_smi_line("0, G, 1, 2, 3, 4, 25.50, 6, 7, 8");
  std::setlocale(LC_NUMERIC, saved.c_str());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].power_w, 25.5);
}

// --- nvidia-smi runs, through a stand-in on PATH ---

TEST(NvidiaSmiSource, RunsWithItsArgumentsAndParses) {
  TempDir dir;
  // Answers only its exact arguments; anything else exits with 9.
  vyk::testing::FakeTool(dir.path() / "bin", "nvidia-smi")
      .answer({{{{1,
                  "--query-gpu=index,name,temperature.gpu,utilization.gpu,memory.used,memory.total,"
                  "power.draw,fan.speed,clocks.gr,clocks.mem"},
                 {2, "--format=csv,noheader,nounits"}},
                2,
                "0, NVIDIA GeForce RTX 3080, 45, 3, 1024, 10240, 25.50, 30, 210, 405\n"
                "1, NVIDIA \377 Card, 50, 4, 1, 2, 3, 4, 5, 6\n",
                0},
               {{}, std::nullopt, "", 9}});
  // kToolGuard is the run's time limit, and the folder decides which nvidia-smi runs.
  auto rows = read_nvidia_smi_rows(kToolGuard, (dir.path() / "bin").string());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].power_w, 25.5);
  EXPECT_EQ(rows[1].index, 1u);
  EXPECT_EQ(rows[1].name, "NVIDIA \uFFFD Card");  // invalid UTF-8 replaced
}

// A missing tool, a non-zero exit and empty output each give no rows; the first two also log their
// own DEBUG line once.
TEST(NvidiaSmiSource, MissingOrFailingToolGivesNoRowsAndItsDebugLine) {
  LogCapture logs;
  TempDir dir;
  EXPECT_TRUE(read_nvidia_smi_rows(kToolGuard, (dir.path() / "bin").string()).empty());
  EXPECT_EQ(logs.count("DEBUG", "nvidia-smi not available; no GPU telemetry"), 1);

  const vyk::testing::FakeTool tool(dir.path() / "bin", "nvidia-smi");
  tool.answer("0, GPU, 1, 2, 3, 4, 5, 6, 7, 8\n", 6);
  EXPECT_TRUE(read_nvidia_smi_rows(kToolGuard, (dir.path() / "bin").string()).empty());
  EXPECT_EQ(logs.count("DEBUG", "nvidia-smi returned non-zero; no GPU telemetry"), 1);

  tool.answer("");
  EXPECT_TRUE(read_nvidia_smi_rows(kToolGuard, (dir.path() / "bin").string()).empty());
}

// --- NVML, through the stand-in library ---

class FakeNvml : public ::testing::Test {
 protected:
  // Clears the scenario so it does not leak into later tests.
  void TearDown() override { vyk::testing::unset_env("FAKE_NVML_SCENARIO"); }
  static void scenario(const char* name) { vyk::testing::set_env("FAKE_NVML_SCENARIO", name); }
  // Records a failure and returns null when loading fails, so the caller's ASSERT_NE ends the
  // test.
  static std::unique_ptr<platform::Nvml> load() {
    auto loaded = platform::Nvml::load(FAKE_NVML_PATH);
    if (!loaded) {
      ADD_FAILURE() << loaded.error().message();
      return nullptr;
    }
    return std::move(loaded).value();
  }
};

TEST_F(FakeNvml, TwoDevicesInOrderAndAFanThatCannotBeRead) {
  scenario("two_gpus");
  auto nvml = load();
  ASSERT_NE(nvml, nullptr);
  auto rows = read_nvml_rows(*nvml);
  ASSERT_EQ(rows.size(), 2u);

  GpuTelemetry first;
  first.index = 0;
  first.name = "NVIDIA GeForce RTX 4090";
  first.memory_used_mb = 1536.5;
  first.memory_total_mb = 24564;
  first.temperature_c = 60;
  first.utilization_pct = 40;
  first.power_w = 215.5;
  first.fan_pct = 35;
  first.graphics_clock_mhz = 2520;
  first.memory_clock_mhz = 10501;
  EXPECT_EQ(rows[0], first);

  EXPECT_EQ(rows[1].index, 1u);
  EXPECT_EQ(rows[1].name, "NVIDIA GeForce GTX 1080");
  // An unreadable fan is nullopt, not 0, while the device's other readings are still given.
  EXPECT_EQ(rows[1].fan_pct, std::nullopt);
  EXPECT_EQ(rows[1].temperature_c, 61.0);
  EXPECT_EQ(rows[1].memory_total_mb, 8192.0);

  // The first device found by its bus ID reports 24564 MiB in bytes, the same total as its row.
  auto by_bus = nvml->device_by_pci_bus_id("0000:01:00.0");
  ASSERT_TRUE(by_bus.has_value());
  EXPECT_EQ(nvml->memory(*by_bus)->total_bytes, 24564ull * 1024 * 1024);
}

// Rows keep their device index, so skipping device 1 leaves indexes 0 and 2; switching the
// scenario on the already-loaded library then changes its next answers.
TEST_F(FakeNvml, DeviceWithoutHandleIsSkippedAndFailedCountGivesNothing) {
  scenario("handle1_fails");
  auto nvml = load();
  ASSERT_NE(nvml, nullptr);
  auto rows = read_nvml_rows(*nvml);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].index, 0u);
  EXPECT_EQ(rows[1].index, 2u);

  scenario("count_fails");
  EXPECT_TRUE(read_nvml_rows(*nvml).empty());
}

// get loads once and returns the same pointer after that; a failed load stays failed even after
// the scenario becomes a good one, and its outcome is logged once.
TEST_F(FakeNvml, HandleLoadsOnceAndLogsTheOutcome) {
  LogCapture logs;
  scenario("two_gpus");
  NvmlHandle handle(FAKE_NVML_PATH);
  const auto* first = handle.get();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(handle.get(), first);
  EXPECT_EQ(logs.count("INFO", "NVML loaded — NVIDIA telemetry is read in-process"), 1);

  scenario("init_fails");
  NvmlHandle failing(FAKE_NVML_PATH);
  EXPECT_EQ(failing.get(), nullptr);
  scenario("two_gpus");
  EXPECT_EQ(failing.get(), nullptr);  // never retried
  EXPECT_EQ(logs.count("DEBUG", "NVML unavailable (nvmlInit_v2 returned 1); nvidia-smi fallback in use"), 1);

  // A library that cannot be opened logs its file name in the message.
  NvmlHandle missing("libvyk-no-nvml-here.so.1");
  EXPECT_EQ(missing.get(), nullptr);
  EXPECT_TRUE(logs.contains("NVML unavailable (libvyk-no-nvml-here.so.1"));
}

// --- Folds of the AMD and counter sources ---

TEST(AmdFold, LargestOfEachReadingUnderTheDetectedName) {
  AmdGpu first;
  first.temperature_c = 60;
  first.fan_pct = 40;
  first.graphics_clock_mhz = 2000;
  AmdGpu second;
  second.temperature_c = 70;
  second.hotspot_c = 80;
  second.power_w = 150;
  second.graphics_clock_mhz = 1800;
  second.adapter_index = 1;

  // Counts detections so the test can check that an empty GPU list skips detection.
  int detections = 0;
  auto detect = [&] {
    ++detections;
    return detected("AMD Radeon RX 7900 XTX", 24560);
  };
  // Each reading is the largest over both GPUs: temperature 70 over 60, clock 2000 over 1800,
  // while hotspot, fan and power come from the one GPU that has them. Name and memory come from
  // detection, and the index is 0 even though the second GPU's adapter_index is 1.
  auto rows = amd_source_rows({first, second}, detect);
  ASSERT_EQ(rows.size(), 1u);
  GpuTelemetry expected;
  expected.temperature_c = 70;
  expected.hotspot_c = 80;
  expected.fan_pct = 40;
  expected.power_w = 150;
  expected.graphics_clock_mhz = 2000;
  expected.memory_total_mb = 24560;
  expected.name = "AMD Radeon RX 7900 XTX";
  expected.index = 0;
  EXPECT_EQ(rows[0], expected);

  EXPECT_TRUE(amd_source_rows({}, detect).empty());
  EXPECT_EQ(detections, 1);  // no adapter, no detection
  EXPECT_EQ(fold_amd_gpus({first}, detected("x", 0))->memory_total_mb, std::nullopt);
}

// Only render engines count: copy, decode and compute add nothing, three render loads of 40 + 50 +
// 30 clamp to 100, and 12.5 + 20 gives 32.5.
TEST(EngineCounterFold, SumsOnlyTheRenderEnginesAndClamps) {
  using platform::GpuEngineKind;
  const auto info = detected("Intel(R) UHD Graphics", 0);
  auto copy_only = engine_counter_row(
      {{GpuEngineKind::copy, 30}, {GpuEngineKind::video_decode, 20}, {GpuEngineKind::compute, 50}}, info);
  EXPECT_EQ(copy_only.utilization_pct, 0.0);
  EXPECT_EQ(copy_only.name, "Intel(R) UHD Graphics");
  EXPECT_EQ(copy_only.memory_total_mb, std::nullopt);
  EXPECT_EQ(copy_only.temperature_c, std::nullopt);

  auto busy =
      engine_counter_row({{GpuEngineKind::render, 40}, {GpuEngineKind::render, 50}, {GpuEngineKind::render, 30}}, info);
  EXPECT_EQ(busy.utilization_pct, 100.0);
  auto some = engine_counter_row({{GpuEngineKind::render, 12.5}, {GpuEngineKind::render, 20}}, detected("GPU", 4096));
  EXPECT_EQ(some.utilization_pct, 32.5);
  EXPECT_EQ(some.memory_total_mb, 4096.0);

  int detections = 0;
  auto detect = [&] {
    ++detections;
    return info;
  };
  // No samples at all gives no row and no detection, while an empty sample list gives one row at 0
  // % load.
  EXPECT_TRUE(engine_source_rows(std::nullopt, detect).empty());
  EXPECT_EQ(detections, 0);
  auto empty = engine_source_rows(std::vector<EngineSample>{}, detect);
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0].utilization_pct, 0.0);
}

// --- Source order and the 2-second cache ---

struct CountingSources {
  // Each list is the answer of one source, and calls records the order in which the sources ran.
  std::vector<GpuTelemetry> nvml, smi, amd, counters;
  std::vector<std::string> calls;

  GpuTelemetrySources sources() {
    // The source reads its list through a pointer at call time, so the list can change after
    // sources() is called.
    auto source = [this](const char* name, std::vector<GpuTelemetry>* rows) {
      return [this, name, rows] {
        calls.emplace_back(name);
        return *rows;
      };
    };
    return {source("nvml", &nvml), source("smi", &smi), source("amd", &amd), source("counters", &counters)};
  }
};

// The sources' lane of a reader, which the test can hold: calls queued while
// it is held wait until `release`; `settle` waits until every call queued
// so far has settled.
struct TestLane {
  // A lane with its own manual clock and two sources, each with a one-minute deadline.
  platform::ManualClock clock;
  SourceLane lane{"vyk-test-lane", clock, "test"};
  SourceLane::Source reads = lane.add_source("GPU readings", std::chrono::minutes(1));
  SourceLane::Source gate = lane.add_source("gate", std::chrono::minutes(1));
  std::promise<void> opened;

  // Queues a gate call that blocks until release, so the reader's calls queued after it wait
  // behind it.
  void hold() {
    gate.run(
        [released = opened.get_future().share()]() -> SourceLane::Answer {
          released.wait();
          return [] {};
        },
        [] {});
  }
  void release() { opened.set_value(); }
  // Queues a gate call and waits for its result, which returns only after the calls queued ahead
  // of it; the value itself is discarded.
  void settle() {
    (void)gate.call<bool>([] { return true; }, false);
  }
};

GpuTelemetry row_named(const std::string& name) {
  GpuTelemetry row;
  row.name = name;
  return row;
}

// Sources run in the order nvml, smi, amd, counters, and the first non-empty answer ends the
// search.
TEST(GpuTelemetryReader, SourcesRunInOrderUntilOneGivesRows) {
  CountingSources fake;
  fake.amd = {row_named("amd")};
  fake.counters = {row_named("counters")};
  platform::ManualClock clock;
  TestLane lane;
  GpuTelemetryReader reader(fake.sources(), clock, lane.reads);
  auto rows = reader.read();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "amd");
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"nvml", "smi", "amd"}));

  CountingSources first;
  first.nvml = {row_named("a"), row_named("b")};
  first.smi = {row_named("smi")};
  GpuTelemetryReader nvml_reader(first.sources(), clock, lane.reads);
  EXPECT_EQ(nvml_reader.read().size(), 2u);
  EXPECT_EQ(first.calls, std::vector<std::string>{"nvml"});
}

// The empty answer from all four sources is stored too: at 1500 ms and 1999 ms it is still served,
// and at 2000 ms nvml and smi run, raising the count from 4 to 6.
TEST(GpuTelemetryReader, AnswersAreCachedForTwoWholeSecondsEmptyOnesToo) {
  CountingSources fake;
  platform::ManualClock clock;
  TestLane lane;
  GpuTelemetryReader reader(fake.sources(), clock, lane.reads);
  EXPECT_TRUE(reader.read().empty());
  EXPECT_EQ(fake.calls.size(), 4u);

  fake.smi = {row_named("late")};
  clock.advance(1500ms);
  EXPECT_TRUE(reader.read().empty());  // still the stored empty list
  clock.advance(499ms);
  EXPECT_TRUE(reader.read().empty());
  EXPECT_EQ(fake.calls.size(), 4u);

  clock.advance(1ms);  // 2 s after the store
  auto rows = reader.read();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "late");
  EXPECT_EQ(fake.calls.size(), 6u);
}

// The UI thread's read: a fresh answer as `read` gives it, a stale one at
// once with a single refresh queued on the lane, and before any read no rows
// while the first read is queued: no source ever runs on the caller.
TEST(GpuTelemetryReader, ReadWithoutWaitingAnswersTheLastRowsAndRefreshesOnce) {
  CountingSources fake;
  fake.amd = {row_named("first")};
  platform::ManualClock clock;
  TestLane lane;
  GpuTelemetryReader reader(fake.sources(), clock, lane.reads);

  // While the gate holds the lane, both reads answer empty and share the one queued read, which
  // runs nvml, smi and amd.
  lane.hold();
  EXPECT_TRUE(reader.read_without_waiting().empty());  // nothing read yet
  EXPECT_TRUE(reader.read_without_waiting().empty());
  lane.release();
  lane.settle();
  EXPECT_EQ(fake.calls.size(), 3u) << "one read for both callers";
  EXPECT_EQ(reader.read_without_waiting().at(0).name, "first");

  fake.amd = {row_named("second")};
  clock.advance(1s);
  EXPECT_EQ(reader.read_without_waiting().at(0).name, "first");  // still fresh
  lane.settle();
  EXPECT_EQ(fake.calls.size(), 3u);

  // Now 6 s old: the old rows come back at once, and the refresh runs the three sources again on
  // the lane.
  clock.advance(5s);
  EXPECT_EQ(reader.read_without_waiting().at(0).name, "first");  // stale, answered at once
  lane.settle();
  EXPECT_EQ(fake.calls.size(), 6u) << "the refresh ran on the lane";
  EXPECT_EQ(reader.read_without_waiting().at(0).name, "second");
}

// The thermal status's read: fresh rows at once on the caller; stale or no
// rows wait for one read on the lane, shared by every caller meanwhile.
TEST(GpuTelemetryReader, ReadFreshAnswersOnlyRowsWithinTheCacheTime) {
  CountingSources fake;
  fake.amd = {row_named("first")};
  platform::ManualClock clock;
  TestLane lane;
  GpuTelemetryReader reader(fake.sources(), clock, lane.reads);
  std::mutex mutex;
  std::vector<std::string> answered;
  // The answers may come from the lane's thread, hence the mutex.
  auto answer = [&](const std::vector<GpuTelemetry>& rows) {
    std::lock_guard lock(mutex);
    answered.push_back(rows.empty() ? "" : rows[0].name);
  };
  const auto answers = [&] {
    std::lock_guard lock(mutex);
    return answered;
  };

  // Both fresh reads wait behind the held gate and get their answers only after it is released.
  lane.hold();
  reader.read_fresh(answer);  // nothing read yet
  reader.read_fresh(answer);
  EXPECT_TRUE(answers().empty());
  lane.release();
  lane.settle();
  EXPECT_EQ(answers(), (std::vector<std::string>{"first", "first"}));
  EXPECT_EQ(fake.calls.size(), 3u) << "one read for both callers";

  fake.amd = {row_named("second")};
  clock.advance(1s);
  reader.read_fresh(answer);  // fresh: on the caller, no read
  EXPECT_EQ(answers().back(), "first");

  clock.advance(5s);
  reader.read_fresh(answer);
  // A waiting read joins the refresh queued by read_fresh: the sources run once, from 3 calls to
  // 6.
  EXPECT_EQ(reader.read().at(0).name, "second") << "a waiting read shares the pending one";
  lane.settle();
  EXPECT_EQ(answers().back(), "second");
  EXPECT_EQ(fake.calls.size(), 6u);
}

// On this machine the real readers give what the hardware has; without any
// NVIDIA, AMD or DRM device that is no row at all.
TEST(ReadGpuTelemetry, RealMachineWithoutGpuGivesNoRows) {
  TempDir real_folder;
  app::AppState real({}, real_folder.path(), platform::system_clock());
  std::error_code error;
  // Either path means a GPU that the real readers could report, so the test is skipped.
  const bool has_drm = std::filesystem::exists("/dev/dri", error);
  const bool has_nvidia = std::filesystem::exists("/proc/driver/nvidia", error);
  if (has_drm || has_nvidia) GTEST_SKIP() << "this machine has a GPU";
  EXPECT_TRUE(real.telemetry.read_gpu_telemetry().empty());
  // The second read falls within the 2 s cache and gives the same empty answer.
  EXPECT_TRUE(real.telemetry.read_gpu_telemetry().empty());
}

}  // namespace
}  // namespace vyk::system
