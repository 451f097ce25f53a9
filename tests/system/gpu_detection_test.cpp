/*
 * Tests GPU detection: the table that picks a vendor from a model name and PCI vendor id, the
 * adapter-to-GpuInfo conversion, the check on a registry memory size, and GpuDetector. The
 * detector asks GpuAdapterQueries for an adapter and then its memory, and keeps a success for
 * good. After a failure it answers the failure record without asking again until two minutes have
 * passed. ScriptedQueries and a ManualClock stand in for the system and for time. One test hands
 * the attempts to a SourceLane, and the last compares real detection with the machine's sysfs PCI
 * devices.
 */
#include <gtest/gtest.h>

#include "app/app_state.hpp"

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "support/gpu_expectations.hpp"
#include "support/log_capture.hpp"
#include "support/source_words.hpp"
#include "support/temp_dir.hpp"
#include "system/gpu.hpp"

namespace vyk::system {
namespace {

using namespace std::chrono_literals;

using records::GpuInfo;

using records::GpuVendor;

using vyk::testing::LogCapture;

using vyk::testing::TempDir;

using vyk::testing::expect_failure_record;

using vyk::testing::expect_info;

// The warning a failed adapter query logs; tests count it to tell a quiet failure from a warned
// one.
const std::string kWarnLine =
    "GPU detection via " + vyk::testing::kSourceWords.gpu_query + " failed; returning unknown";

TEST(GpuVendorTable, FirstMatchingTestDecides) {
  struct Case {
    const char* model;
    std::optional<std::uint16_t> pci_vendor;
    GpuVendor vendor;
  };
  // Model words match without regard to case and outrank a different PCI vendor id, so "Radeon
  // Pro" with 0x8086 is AMD. The PCI id decides only when the model names no vendor, and an
  // unlisted id with no vendor word gives unknown.
  const std::vector<Case> cases = {
      {"Some Card", 0x10de, GpuVendor::nvidia},
      {"nvidia thing", std::nullopt, GpuVendor::nvidia},
      {"GeForce GTX 1060", std::nullopt, GpuVendor::nvidia},
      {"NVIDIA Quadro", 0x1002, GpuVendor::nvidia},  // model NVIDIA beats AMD's PCI vendor
      {"Card", 0x1002, GpuVendor::amd},
      {"AMD Radeon RX 6800", std::nullopt, GpuVendor::amd},
      {"Radeon Pro", 0x8086, GpuVendor::amd},
      {"Intel AMD Hybrid", std::nullopt, GpuVendor::amd},  // the AMD tests come before INTEL
      {"Card", 0x8086, GpuVendor::intel},
      {"Intel(R) UHD Graphics 630", std::nullopt, GpuVendor::intel},
      {"Matrox G200", 0x102b, GpuVendor::unknown},
      {"", std::nullopt, GpuVendor::unknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_gpu_vendor(c.model, c.pci_vendor), c.vendor) << c.model << " / " << c.pci_vendor.value_or(0);
  }
}

TEST(GpuAdapterRecord, MemoryInWholeMibAndTheVendorFromTheTable) {
  const platform::GpuAdapter adapter{"NVIDIA GeForce RTX 3080", 4293918720, "31.0.15.3623", 0x10de, 0x2206};
  // 4293918720 bytes is exactly 4095 MiB.
  expect_info(gpu_info_from(adapter), GpuVendor::nvidia, "NVIDIA GeForce RTX 3080", 4095, "31.0.15.3623");
  // 1048575 bytes is one byte short of a MiB and truncates to 0.
  expect_info(gpu_info_from({"Card", 1048575, std::nullopt, std::nullopt, std::nullopt}), GpuVendor::unknown, "Card", 0,
              std::nullopt);
}

TEST(GpuRegistryAnswer, OnlySizesFromOneMibBelowOneTibCount) {
  EXPECT_EQ(exact_memory_mb(10737418240), 10240u);
  EXPECT_EQ(exact_memory_mb(1048576), 1u);
  // Sizes count from 1 MiB up to one byte below 1 TiB (1099511627776 bytes) and are truncated to
  // whole MiB.
  EXPECT_EQ(exact_memory_mb(0xFFFFFull * 1048576 + 1048575), 0xFFFFFu);
  for (std::uint64_t bytes : {0ull, 1048575ull, 1099511627776ull, ~0ull}) {
    EXPECT_EQ(exact_memory_mb(bytes), std::nullopt) << bytes;
  }
}

// Answers from a script of queries and counts them.
class ScriptedQueries final : public GpuAdapterQueries {
 public:
  // The default adapter is empty, which the detector treats as a failure with no model. memory
  // stays empty unless a test sets it, and memory_models records each model whose size was asked
  // for.
  std::optional<platform::GpuAdapter> adapter = platform::GpuAdapter{};
  std::optional<std::uint64_t> memory;
  int adapter_calls = 0;
  std::vector<std::string> memory_models;

  std::optional<platform::GpuAdapter> find_adapter() override {
    ++adapter_calls;
    return adapter;
  }
  std::optional<std::uint64_t> adapter_memory_bytes(std::string_view model) override {
    memory_models.emplace_back(model);
    return memory;
  }
};

const platform::GpuAdapter kRtx3080{"NVIDIA GeForce RTX 3080", 4293918720, "31.0.15.3623", 0x10de, 0x2206};

TEST(GpuDetector, NoAdapterFailsQuietlyAndBacksOffForTwoMinutes) {
  LogCapture logs;
  ScriptedQueries queries;
  platform::ManualClock clock;
  GpuDetector detector(queries, clock);

  expect_failure_record(detector.detect());
  EXPECT_EQ(queries.adapter_calls, 1);
  EXPECT_TRUE(queries.memory_models.empty());  // no model, no second query
  EXPECT_EQ(logs.count("WARN", kWarnLine), 0);

  // 119.999 s after the failure the back-off still holds, so the failure record returns without a
  // query.
  clock.advance(119s + 999ms);
  expect_failure_record(detector.detect());
  EXPECT_EQ(queries.adapter_calls, 1);

  clock.advance(1ms);
  queries.adapter = kRtx3080;
  queries.memory = 10737418240;
  // At exactly 120 s a new attempt runs, and the registry's 10240 MiB replaces the adapter's 4095.
  expect_info(detector.detect(), GpuVendor::nvidia, "NVIDIA GeForce RTX 3080", 10240, "31.0.15.3623");
  EXPECT_EQ(queries.adapter_calls, 2);
  EXPECT_EQ(queries.memory_models, std::vector<std::string>{"NVIDIA GeForce RTX 3080"});
}

TEST(GpuDetector, SuccessIsKeptForGoodEvenWithUnknownVendor) {
  ScriptedQueries queries;
  queries.adapter = platform::GpuAdapter{.name = "Matrox G200eW"};
  platform::ManualClock clock;
  GpuDetector detector(queries, clock);
  expect_info(detector.detect(), GpuVendor::unknown, "Matrox G200eW", 0, std::nullopt);
  queries.adapter = kRtx3080;
  clock.advance(1h);
  // A success is kept: an hour later, with another adapter scripted, the first record returns and
  // no query runs.
  expect_info(detector.detect(), GpuVendor::unknown, "Matrox G200eW", 0, std::nullopt);
  EXPECT_EQ(queries.adapter_calls, 1);
}

TEST(GpuDetector, FailedQueryWarnsAndBacksOff) {
  LogCapture logs;
  ScriptedQueries queries;
  // No answer at all counts as a failed query, which warns once and then backs off like a quiet
  // failure.
  queries.adapter = std::nullopt;
  platform::ManualClock clock;
  GpuDetector detector(queries, clock);
  expect_failure_record(detector.detect());
  expect_failure_record(detector.detect());
  EXPECT_EQ(queries.adapter_calls, 1);
  EXPECT_EQ(logs.count("WARN", kWarnLine), 1);
}

TEST(GpuDetector, UnusableRegistryAnswerKeepsTheFirstSize) {
  for (std::optional<std::uint64_t> memory :
       {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(0), std::optional<std::uint64_t>(1099511627776)}) {
    ScriptedQueries queries;
    queries.adapter = platform::GpuAdapter{"GeForce GTX 1080", 4293918720, "1.2", std::nullopt, std::nullopt};
    queries.memory = memory;
    platform::ManualClock clock;
    GpuDetector detector(queries, clock);
    // No answer, zero and exactly 1 TiB are all unusable, so the adapter's own 4095 MiB stands.
    expect_info(detector.detect(), GpuVendor::nvidia, "GeForce GTX 1080", 4095, "1.2");
  }
}

TEST(GpuDetector, LiteralFailureModelCountsAsFailure) {
  ScriptedQueries queries;
  queries.adapter = platform::GpuAdapter{.name = "(detection failed)"};
  platform::ManualClock clock;
  GpuDetector detector(queries, clock);
  // A model of "(detection failed)" with no vendor id counts as a failure.
  expect_failure_record(detector.detect());
  clock.advance(2min);
  queries.adapter->pci_vendor_id = 0x10de;  // a vendor makes it a success
  expect_info(detector.detect(), GpuVendor::nvidia, "(detection failed)", 0, std::nullopt);
}

// The UI thread's detection: the failure record at once, the queries on the
// sources' lane, and nothing handed to the lane while the back-off runs.
TEST(GpuDetector, WithoutWaitingHandsAttemptsToTheLaneOutsideTheBackOff) {
  ScriptedQueries queries;
  platform::ManualClock clock;
  GpuDetector detector(queries, clock);
  SourceLane lane("vyk-test-lane", clock, "test");
  const SourceLane::Source detection = lane.add_source("GPU detection", std::chrono::minutes(1));
  // The lane runs its calls in order: once this one has settled, so have
  // the attempts handed over before it.
  const auto settle = [&detection] { (void)detection.call<bool>([] { return true; }, false); };

  expect_failure_record(detector.detect_without_waiting(detection));
  expect_failure_record(detector.detect_without_waiting(detection));
  settle();
  EXPECT_EQ(queries.adapter_calls, 1) << "one attempt, on the lane";

  clock.advance(119s);
  expect_failure_record(detector.detect_without_waiting(detection));
  settle();
  EXPECT_EQ(queries.adapter_calls, 1) << "nothing handed over while the back-off runs";

  clock.advance(1s);
  queries.adapter = kRtx3080;
  // The attempt at 120 s finds the adapter, but this call still returns the failure record. The
  // success shows only on the next call, which hands over nothing.
  expect_failure_record(detector.detect_without_waiting(detection));
  settle();
  EXPECT_EQ(queries.adapter_calls, 2);
  expect_info(detector.detect_without_waiting(detection), GpuVendor::nvidia, "NVIDIA GeForce RTX 3080", 4095,
              "31.0.15.3623");
  settle();
  EXPECT_EQ(queries.adapter_calls, 2);
}

// --- PowerShell queries, through a stand-in "powershell" on PATH ---

std::string read_file(const std::filesystem::path& path) {
  // Reads the whole file as bytes; a file that cannot be opened gives an empty text.
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// This machine's own adapters: with no display-class device in sysfs the
// real detection answers the failure record and invents nothing.
TEST(DetectGpu, RealMachineAgreesWithSysfs) {
  TempDir real_folder;
  // A real AppState over a fresh data folder and the system clock.
  app::AppState real({}, real_folder.path(), platform::system_clock());
  bool has_display = false;
  std::error_code error;
  // The error_code overloads end the loop quietly when the PCI device folder is missing or
  // unreadable, leaving has_display false.
  for (std::filesystem::directory_iterator it("/sys/bus/pci/devices", error), end; !error && it != end;
       it.increment(error)) {
    // A class beginning with 0x03 is the PCI display-controller class.
    has_display = has_display || read_file(it->path() / "class").starts_with("0x03");
  }
  const GpuInfo info = real.telemetry.detect_gpu();
  if (has_display) {
    EXPECT_FALSE(info.model.empty());
    EXPECT_NE(info.model, "(detection failed)");
  } else {
    expect_failure_record(info);
  }
}

}  // namespace
}  // namespace vyk::system
