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

const std::string kWarnLine =
    "GPU detection via " + vyk::testing::kSourceWords.gpu_query + " failed; returning unknown";

TEST(GpuAdapterLine, FieldsTable) {
  struct Case {
    std::string output;
    GpuVendor vendor;
    std::string model;
    std::uint32_t vram_mb;
    std::optional<std::string> driver;
    std::string pnp;
  };
  const std::vector<Case> cases = {
      {"NVIDIA GeForce RTX 3080|4293918720|31.0.15.3623|PCI\\VEN_10DE&DEV_2206&SUBSYS_1\r\n", GpuVendor::nvidia,
       "NVIDIA GeForce RTX 3080", 4095, "31.0.15.3623", "PCI\\VEN_10DE&DEV_2206&SUBSYS_1"},
      {"  Some Adapter  \n", GpuVendor::unknown, "Some Adapter", 0, std::nullopt, ""},
      {"Card|+1048576", GpuVendor::unknown, "Card", 1, std::nullopt, ""},
      {"Card|-1|  |", GpuVendor::unknown, "Card", 0, std::nullopt, ""},
      {"Card|lots|1.0| PCI\\VEN_8086 |extra|more", GpuVendor::intel, "Card", 0, "1.0", " PCI\\VEN_8086 "},
      {"Card|18446744073709551616|1.0|", GpuVendor::unknown, "Card", 0, "1.0", ""},
      {"Card|+|1.0|", GpuVendor::unknown, "Card", 0, "1.0", ""},
      {"|0||", GpuVendor::unknown, "", 0, std::nullopt, ""},
      {"", GpuVendor::unknown, "", 0, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto parsed = parse_adapter_line(c.output);
    expect_info(parsed.info, c.vendor, c.model, c.vram_mb, c.driver);
    EXPECT_EQ(parsed.pnp_device_id, c.pnp) << c.output;
  }
}

TEST(GpuVendorTable, FirstMatchingTestDecides) {
  struct Case {
    const char* model;
    const char* pnp;
    GpuVendor vendor;
  };
  const std::vector<Case> cases = {
      {"Some Card", "pci\\ven_10de&dev_1", GpuVendor::nvidia},
      {"nvidia thing", "", GpuVendor::nvidia},
      {"GeForce GTX 1060", "", GpuVendor::nvidia},
      {"NVIDIA Quadro", "PCI\\VEN_1002&DEV_1", GpuVendor::nvidia},  // model NVIDIA beats AMD's PNP id
      {"Card", "PCI\\VEN_1002&DEV_73BF", GpuVendor::amd},
      {"AMD Radeon RX 6800", "", GpuVendor::amd},
      {"Radeon Pro", "", GpuVendor::amd},
      {"Intel AMD Hybrid", "", GpuVendor::amd},  // the AMD tests come before INTEL
      {"Card", "PCI\\VEN_8086&DEV_3E92", GpuVendor::intel},
      {"Intel(R) UHD Graphics 630", "", GpuVendor::intel},
      {"Matrox G200", "PCI\\VEN_102B", GpuVendor::unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_gpu_vendor(c.model, c.pnp), c.vendor) << c.model << " / " << c.pnp;
}

TEST(GpuRegistryAnswer, OnlySizesFromOneMibBelowOneTibCount) {
  EXPECT_EQ(parse_registry_memory_mb("10737418240\r\n"), 10240u);
  EXPECT_EQ(parse_registry_memory_mb("+1048576"), 1u);
  EXPECT_EQ(parse_registry_memory_mb(std::to_string(0xFFFFFull * 1048576)), 0xFFFFFu);
  for (const char* text : {"0", "1048575", "-5", "text", "", "1099511627776", "99999999999999999999"}) {
    EXPECT_EQ(parse_registry_memory_mb(text), std::nullopt) << text;
  }
}

// Answers from a script of queries and counts them.
class ScriptedQueries final : public GpuAdapterQueries {
 public:
  std::optional<std::string> line = "|0||";
  std::optional<std::string> memory;
  int line_calls = 0;
  std::vector<std::string> memory_models;

  std::optional<std::string> adapter_line() override {
    ++line_calls;
    return line;
  }
  std::optional<std::string> adapter_memory(std::string_view model) override {
    memory_models.emplace_back(model);
    return memory;
  }
};

TEST(GpuDetector, NoAdapterFailsQuietlyAndBacksOffForTwoMinutes) {
  LogCapture logs;
  ScriptedQueries queries;
  platform::ManualClock clock;
  GpuDetector detector(queries, clock);

  expect_failure_record(detector.detect());
  EXPECT_EQ(queries.line_calls, 1);
  EXPECT_TRUE(queries.memory_models.empty());  // no model, no second query
  EXPECT_EQ(logs.count("WARN", kWarnLine), 0);

  clock.advance(119s + 999ms);
  expect_failure_record(detector.detect());
  EXPECT_EQ(queries.line_calls, 1);

  clock.advance(1ms);
  queries.line = "NVIDIA GeForce RTX 3080|4293918720|31.0.15.3623|PCI\\VEN_10DE&DEV_2206";
  queries.memory = "10737418240";
  expect_info(detector.detect(), GpuVendor::nvidia, "NVIDIA GeForce RTX 3080", 10240, "31.0.15.3623");
  EXPECT_EQ(queries.line_calls, 2);
  EXPECT_EQ(queries.memory_models, std::vector<std::string>{"NVIDIA GeForce RTX 3080"});
}

TEST(GpuDetector, SuccessIsKeptForGoodEvenWithUnknownVendor) {
  ScriptedQueries queries;
  queries.line = "Matrox G200eW";
  platform::ManualClock clock;
  GpuDetector detector(queries, clock);
  expect_info(detector.detect(), GpuVendor::unknown, "Matrox G200eW", 0, std::nullopt);
  queries.line = "Other|1|2|";
  clock.advance(1h);
  expect_info(detector.detect(), GpuVendor::unknown, "Matrox G200eW", 0, std::nullopt);
  EXPECT_EQ(queries.line_calls, 1);
}

TEST(GpuDetector, FailedQueryWarnsAndBacksOff) {
  LogCapture logs;
  ScriptedQueries queries;
  queries.line = std::nullopt;
  platform::ManualClock clock;
  GpuDetector detector(queries, clock);
  expect_failure_record(detector.detect());
  expect_failure_record(detector.detect());
  EXPECT_EQ(queries.line_calls, 1);
  EXPECT_EQ(logs.count("WARN", kWarnLine), 1);
}

TEST(GpuDetector, UnusableRegistryAnswerKeepsTheFirstSize) {
  for (std::optional<std::string> memory :
       std::vector<std::optional<std::string>>{std::nullopt, "0", "-1", "text", "1099511627776"}) {
    ScriptedQueries queries;
    queries.line = "GeForce GTX 1080|4293918720|1.2|";
    queries.memory = memory;
    platform::ManualClock clock;
    GpuDetector detector(queries, clock);
    expect_info(detector.detect(), GpuVendor::nvidia, "GeForce GTX 1080", 4095, "1.2");
  }
}

TEST(GpuDetector, LiteralFailureModelCountsAsFailure) {
  ScriptedQueries queries;
  queries.line = "(detection failed)|0||";
  platform::ManualClock clock;
  GpuDetector detector(queries, clock);
  expect_failure_record(detector.detect());
  clock.advance(2min);
  queries.line = "(detection failed)|0||PCI\\VEN_10DE";  // a vendor makes it a success
  expect_info(detector.detect(), GpuVendor::nvidia, "(detection failed)", 0, std::nullopt);
}

// The UI thread's detection: the failure record at once, the queries on the
// lane, and nothing handed to the lane while the back-off runs.
TEST(GpuDetector, WithoutWaitingHandsAttemptsToTheLaneOutsideTheBackOff) {
  ScriptedQueries queries;
  platform::ManualClock clock;
  GpuDetector detector(queries, clock);
  std::vector<std::function<void()>> handed;
  const Lane lane = [&handed](std::function<void()> task) { handed.push_back(std::move(task)); };
  const auto run_handed = [&handed] {
    auto tasks = std::move(handed);
    handed.clear();
    for (auto& task : tasks) task();
    return tasks.size();
  };

  expect_failure_record(detector.detect_without_waiting(lane));
  expect_failure_record(detector.detect_without_waiting(lane));
  EXPECT_EQ(queries.line_calls, 0) << "the caller never queries";
  EXPECT_EQ(run_handed(), 1u) << "one attempt at a time";
  EXPECT_EQ(queries.line_calls, 1);

  clock.advance(119s);
  expect_failure_record(detector.detect_without_waiting(lane));
  EXPECT_EQ(run_handed(), 0u) << "nothing handed over while the back-off runs";

  clock.advance(1s);
  queries.line = "NVIDIA GeForce RTX 3080|4293918720|31.0.15.3623|PCI\\VEN_10DE&DEV_2206";
  expect_failure_record(detector.detect_without_waiting(lane));
  EXPECT_EQ(run_handed(), 1u);
  expect_info(detector.detect_without_waiting(lane), GpuVendor::nvidia, "NVIDIA GeForce RTX 3080", 4095,
              "31.0.15.3623");
  EXPECT_EQ(run_handed(), 0u);
}

// --- PowerShell queries, through a stand-in "powershell" on PATH ---

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// This machine's own adapters: with no display-class device in sysfs the
// real detection answers the failure record and invents nothing.
TEST(DetectGpu, RealMachineAgreesWithSysfs) {
  TempDir real_folder;
  app::AppState real({}, real_folder.path(), platform::system_clock());
  bool has_display = false;
  std::error_code error;
  for (std::filesystem::directory_iterator it("/sys/bus/pci/devices", error), end; !error && it != end;
       it.increment(error)) {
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
