/*
 * Tests for GPU adapter detection: parsing the "name|bytes|driver|pnp" adapter line, vendor
 * classification, the exact PowerShell commands, and parsing of registry memory sizes. They also
 * cover GpuDetector's caching and two-minute back-off over a scripted query source, and the
 * PowerShell and sysfs query sources. GpuDetector asks for the adapter line first and asks for
 * memory by model only when a model is present. A registry size, when usable, replaces the line's
 * size. A success is kept for good, while a failure is retried only after two minutes. The sysfs
 * queries build the same line format from PCI display devices, so they feed the same detector.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/gpu_pci_names.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "system/gpu.hpp"
#include "system/gpu_queries.hpp"

namespace vyk::system {
namespace {

using namespace std::chrono_literals;
using records::GpuInfo;
using records::GpuVendor;
using vyk::testing::LogCapture;
using vyk::testing::TempDir;

// The exact warning expected when the adapter query itself fails. An empty adapter answer must not
// log it.
constexpr std::string_view kWarnLine = "GPU detection via WMI failed; returning unknown";

void expect_info(const GpuInfo& info, GpuVendor vendor, const std::string& model, std::uint32_t vram_mb,
                 const std::optional<std::string>& driver) {
  EXPECT_EQ(info.vendor, vendor) << model;
  EXPECT_EQ(info.model, model);
  EXPECT_EQ(info.vram_mb, vram_mb) << model;
  EXPECT_EQ(info.driver_version, driver) << model;
}

// The record GpuDetector returns whenever detection fails: unknown vendor, the literal model text,
// zero memory and no driver.
void expect_failure_record(const GpuInfo& info) {
  expect_info(info, GpuVendor::unknown, "(detection failed)", 0, std::nullopt);
}

TEST(GpuAdapterLine, FieldsTable) {
  struct Case {
    std::string output;
    GpuVendor vendor;
    std::string model;
    std::uint32_t vram_mb;
    std::optional<std::string> driver;
    std::string pnp;
  };
  // The bytes field is converted to whole MiB: 4293918720 / 1048576 = 4095. Negative values,
  // non-numbers, a lone "+" and values over 64 bits all give 0. A blank driver becomes no driver.
  // Fields past the fourth are ignored, and the PNP id is kept untrimmed yet still classifies the
  // vendor.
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
  // Model and PNP id are matched case-insensitively. All NVIDIA tests run before the AMD ones, and
  // AMD's before Intel's. Anything else is unknown.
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

TEST(GpuScripts, WmiCommandIsExact) {
  // The filter drops basic and virtual display adapters, and the one with the most AdapterRAM is
  // picked. With no adapter the script prints "|0||", which parses as an empty model.
  const std::string script =
      "\n$g = Get-CimInstance Win32_VideoController |\n"
      "    Where-Object { $_.Name -notmatch 'Basic Display|Basic Render|Remote Display|Virtual|Parsec|DisplayLink|"
      "Hyper-V|Citrix|VMware|VirtualBox' } |\n"
      "    Sort-Object @{Expression={[int64]($_.AdapterRAM)}} -Descending |\n"
      "    Select-Object -First 1 -Property Name, AdapterRAM, DriverVersion, PNPDeviceID\n"
      "if ($g) {\n"
      "    \"{0}|{1}|{2}|{3}\" -f $g.Name, $g.AdapterRAM, $g.DriverVersion, $g.PNPDeviceID\n"
      "} else {\n"
      "    \"|0||\"\n"
      "}\n";
  // Only this command passes -WindowStyle Hidden. The PowerShell query test below uses that fourth
  // argument to tell the two commands apart.
  const std::vector<std::string> expected = {"powershell", "-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden",
                                             "-Command",   script};
  EXPECT_EQ(wmi_adapter_command(), expected);
}

TEST(GpuScripts, RegistryCommandDoublesEveryKindOfSingleQuote) {
  const std::string prefix =
      "(Get-ChildItem 'HKLM:\\SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}' | "
      "ForEach-Object { Get-ItemProperty $_.PSPath -EA 0 } | Where-Object { $_.DriverDesc -eq '";
  const std::string suffix = "' } | Select-Object -First 1 -ExpandProperty 'HardwareInformation.qwMemorySize' -EA 0)";
  // The model is inserted inside a single-quoted PowerShell string, so the apostrophe is doubled.
  const std::vector<std::string> expected = {"powershell", "-NoProfile", "-NonInteractive", "-Command",
                                             prefix + "Rig''s GPU" + suffix};
  EXPECT_EQ(registry_memory_command("Rig's GPU"), expected);
  // The typographic quotes close a PowerShell string too; a model holding one
  // must not end the string and run the rest as code.
  EXPECT_EQ(escape_powershell_single_quoted("a\u2018b\u2019c\u201Ad\u201Be'"),
            "a\u2018\u2018b\u2019\u2019c\u201A\u201Ad\u201B\u201Be''");
  // Double typographic quotes do not end a single-quoted string and are left alone.
  EXPECT_EQ(escape_powershell_single_quoted("plain \u201C\u201D"), "plain \u201C\u201D");
}

TEST(GpuRegistryAnswer, OnlySizesFromOneMibBelowOneTibCount) {
  // 10737418240 bytes is exactly 10240 MiB, and a leading plus sign is accepted.
  EXPECT_EQ(parse_registry_memory_mb("10737418240\r\n"), 10240u);
  EXPECT_EQ(parse_registry_memory_mb("+1048576"), 1u);
  // The largest accepted size is 0xFFFFF MiB, one MiB below 1 TiB. Anything under 1 MiB, at or
  // above 1 TiB, negative, non-numeric or overflowing gives no answer.
  EXPECT_EQ(parse_registry_memory_mb(std::to_string(0xFFFFFull * 1048576)), 0xFFFFFu);
  for (const char* text : {"0", "1048575", "-5", "text", "", "1099511627776", "99999999999999999999"}) {
    EXPECT_EQ(parse_registry_memory_mb(text), std::nullopt) << text;
  }
}

// Answers from a script of queries and counts them.
class ScriptedQueries final : public GpuAdapterQueries {
 public:
  // The default answer is the no-adapter line, and memory has no answer by default.
  std::optional<std::string> line = "|0||";
  std::optional<std::string> memory;
  int line_calls = 0;
  // Records each model the memory query was asked about, to check whether the second query ran and
  // with which model.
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

// An empty adapter answer is a quiet failure. It is retried only once 120 s have passed since the
// failed attempt.
TEST(GpuDetector, NoAdapterFailsQuietlyAndBacksOffForTwoMinutes) {
  LogCapture logs;
  ScriptedQueries queries;
  platform::ManualClock clock;
  GpuDetector detector(queries, clock);

  expect_failure_record(detector.detect());
  EXPECT_EQ(queries.line_calls, 1);
  EXPECT_TRUE(queries.memory_models.empty());  // no model, no second query
  EXPECT_EQ(logs.count("WARN", kWarnLine), 0);

  // One millisecond short of two minutes the cached failure is returned without a new query.
  clock.advance(119s + 999ms);
  expect_failure_record(detector.detect());
  EXPECT_EQ(queries.line_calls, 1);

  clock.advance(1ms);
  queries.line = "NVIDIA GeForce RTX 3080|4293918720|31.0.15.3623|PCI\\VEN_10DE&DEV_2206";
  // The registry size of 10240 MiB replaces the 4095 MiB from the adapter line.
  queries.memory = "10737418240";
  expect_info(detector.detect(), GpuVendor::nvidia, "NVIDIA GeForce RTX 3080", 10240, "31.0.15.3623");
  EXPECT_EQ(queries.line_calls, 2);
  EXPECT_EQ(queries.memory_models, std::vector<std::string>{"NVIDIA GeForce RTX 3080"});
}

// Any non-empty model is a success. It is cached and returned for good without further queries,
// even an hour later.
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

// A query that gives no answer at all logs one warning. The immediate second detect is inside the
// back-off, so it neither queries nor logs.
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
  // None of these answers is a usable size, so the 4095 MiB from the adapter line stands.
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

// A model equal to the failure record's own text, with no vendor, cannot be told apart from a
// failure and is treated as one.
TEST(GpuDetector, LiteralFailureModelCountsAsFailure) {
  ScriptedQueries queries;
  queries.line = "(detection failed)|0||";
  platform::ManualClock clock;
  GpuDetector detector(queries, clock);
  expect_failure_record(detector.detect());
  clock.advance(2min);
  // Two minutes later the back-off has passed. The PNP id now yields a known vendor, and that
  // makes the same model a success.
  queries.line = "(detection failed)|0||PCI\\VEN_10DE";  // a vendor makes it a success
  expect_info(detector.detect(), GpuVendor::nvidia, "(detection failed)", 0, std::nullopt);
}

// --- PowerShell queries, through a stand-in "powershell" on PATH ---

std::string read_file(const std::filesystem::path& path) {
  // Reads the whole file as bytes, and gives an empty string when nothing can be read.
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The adapter query fails on a non-zero exit code, but the memory query returns its output
// whatever the exit code.
TEST(PowerShellGpuQueries, ExitCodeDecidesTheFirstQueryOnly) {
  TempDir dir;
  const auto args_file = dir.path() / "args";
  // Answers the first query's line, and a size with exit code 3 for the
  // second; records the arguments of each run.
  dir.write_script("bin/powershell",
                   "for a in \"$@\"; do printf '[%s]' \"$a\"; done >> '" + args_file.string() +
                       "'\n"
                       "echo >> '" +
                       args_file.string() +
                       "'\n"
                       "if [ \"$4\" = Hidden ]; then echo 'GeForce GTX 1080|4293918720|1.2|PCI\\VEN_10DE'; "
                       "exit 0; fi\n"
                       "echo 10737418240; exit 3\n");
  PowerShellGpuQueries queries((dir.path() / "bin").string());

  auto line = queries.adapter_line();
  ASSERT_TRUE(line.has_value());
  // Standard output is returned as printed, trailing newline included. Trimming is left to the
  // parsers.
  EXPECT_EQ(*line, "GeForce GTX 1080|4293918720|1.2|PCI\\VEN_10DE\n");
  EXPECT_EQ(queries.adapter_memory("Rig's GPU"), "10737418240\n");  // exit code 3 is not looked at

  const std::string args = read_file(args_file);
  EXPECT_NE(args.find("[-NoProfile][-NonInteractive][-WindowStyle][Hidden][-Command][\n$g = Get-CimInstance"),
            std::string::npos)
      << args;
  EXPECT_NE(args.find("[-NoProfile][-NonInteractive][-Command][(Get-ChildItem"), std::string::npos) << args;
  // The apostrophe in the model reaches the script doubled, inside the quoted -eq operand.
  EXPECT_NE(args.find("-eq 'Rig''s GPU' }"), std::string::npos) << args;
}

TEST(PowerShellGpuQueries, NonZeroExitOrMissingProgramFailsTheFirstQuery) {
  TempDir dir;
  // Prints a valid adapter line but exits with 1, so the output must be discarded.
  dir.write_script("bin/powershell", "echo 'GeForce GTX 1080|4293918720|1.2|PCI\\VEN_10DE'; exit 1\n");
  PowerShellGpuQueries failing((dir.path() / "bin").string());
  EXPECT_EQ(failing.adapter_line(), std::nullopt);

  // A directory with no powershell program makes both queries fail to run.
  PowerShellGpuQueries missing((dir.path() / "nothing-here").string());
  EXPECT_EQ(missing.adapter_line(), std::nullopt);
  EXPECT_EQ(missing.adapter_memory("x"), std::nullopt);

  LogCapture logs;
  platform::ManualClock clock;
  // A failed query source gives the failure record and the warning through the detector.
  GpuDetector detector(failing, clock);
  expect_failure_record(detector.detect());
  EXPECT_EQ(logs.count("WARN", kWarnLine), 1);
}

// --- Linux: PCI display devices in sysfs ---

const std::filesystem::path kFixtures = std::filesystem::path(VYK_TEST_FIXTURES) / "gpu";

// Name lookup passed to SysfsGpuQueries. It knows only these three vendor and device pairs and
// answers nothing for any other, so the fallback name can be tested.
std::optional<std::string> fixture_names(std::uint16_t vendor, std::uint16_t device) {
  static const std::map<std::pair<std::uint16_t, std::uint16_t>, std::string> names = {
      {{0x10de, 0x2684}, "NVIDIA Corporation AD102 [GeForce RTX 4090]"},
      {{0x8086, 0x3e92}, "Intel Corporation CoffeeLake-S GT2 [UHD Graphics 630]"},
      {{0x1002, 0x744c}, "Advanced Micro Devices, Inc. [AMD/ATI] Navi 31 [Radeon RX 7900 XT/7900 XTX]"},
  };
  auto found = names.find({vendor, device});
  if (found == names.end()) return std::nullopt;
  return found->second;
}

TEST(SysfsGpuQueries, NvidiaCardWithMemoryFromTheLibraryWinsOverTheIntegratedOne) {
  std::vector<std::string> asked;
  SysfsGpuQueries queries(kFixtures / "sysfs_nvidia", fixture_names,
                          [&](const std::string& address) -> std::optional<std::uint64_t> {
                            asked.push_back(address);
                            return 25757220864ull;
                          });
  // The NVIDIA card reports more memory than the integrated one and is chosen. Its driver version
  // comes from the fixture, and the PNP id is built in upper-case hex.
  EXPECT_EQ(queries.adapter_line(),
            "NVIDIA Corporation AD102 [GeForce RTX 4090]|25757220864|535.183.01|PCI\\VEN_10DE&DEV_2684");
  EXPECT_EQ(asked, std::vector<std::string>{"0000:01:00.0"});  // the audio function and the bridge are not asked
  // The sysfs source has no second memory query, so the detector keeps the size from the line.
  EXPECT_EQ(queries.adapter_memory("anything"), std::nullopt);

  platform::ManualClock clock;
  GpuDetector detector(queries, clock);
  // 25757220864 bytes is 24564 MiB.
  expect_info(detector.detect(), GpuVendor::nvidia, "NVIDIA Corporation AD102 [GeForce RTX 4090]", 24564, "535.183.01");
}

TEST(SysfsGpuQueries, WithoutTheLibraryTheFirstDisplayDeviceIsTakenWithNoSize) {
  // With no memory lookup function, NVIDIA memory stays at 0 bytes and the driver field is empty.
  SysfsGpuQueries queries(kFixtures / "sysfs_nvidia", fixture_names, nullptr);
  // Both have 0 bytes: the first in address order (the integrated one) stays.
  EXPECT_EQ(queries.adapter_line(), "Intel Corporation CoffeeLake-S GT2 [UHD Graphics 630]|0||PCI\\VEN_8086&DEV_3E92");
}

TEST(SysfsGpuQueries, AmdMemoryFromSysfsAndUnknownNamesFromIds) {
  SysfsGpuQueries queries(kFixtures / "sysfs_amd", fixture_names, nullptr);
  auto adapters = queries.list_adapters();
  ASSERT_TRUE(adapters.has_value());
  ASSERT_EQ(adapters->size(), 2u);
  // An id pair the name lookup does not know gets the name "PCI device", followed by vendor and
  // device ids in lower-case hex.
  EXPECT_EQ((*adapters)[1].name, "PCI device 1002:164e");
  EXPECT_EQ((*adapters)[1].memory_bytes, 536870912u);
  // The larger card wins again. With no driver field it becomes no driver, and 25753026560 bytes
  // is 24560 MiB.
  EXPECT_EQ(queries.adapter_line(),
            "Advanced Micro Devices, Inc. [AMD/ATI] Navi 31 [Radeon RX 7900 XT/7900 XTX]|25753026560||"
            "PCI\\VEN_1002&DEV_744C");
  platform::ManualClock clock;
  GpuDetector detector(queries, clock);
  expect_info(detector.detect(), GpuVendor::amd,
              "Advanced Micro Devices, Inc. [AMD/ATI] Navi 31 [Radeon RX 7900 XT/7900 XTX]", 24560, std::nullopt);
}

TEST(SysfsGpuQueries, NoDisplayDeviceIsTheNoAdapterLineAndMissingSysfsAFailedQuery) {
  SysfsGpuQueries none(kFixtures / "sysfs_none", fixture_names, nullptr);
  // A readable sysfs with no display device gives the no-adapter line, which is a quiet failure.
  // An unreadable root gives no answer, which is a failed query.
  EXPECT_EQ(none.adapter_line(), "|0||");
  SysfsGpuQueries missing(kFixtures / "no-such-root", fixture_names, nullptr);
  EXPECT_EQ(missing.adapter_line(), std::nullopt);
}

TEST(SysfsGpuQueries, VirtualAdaptersAreLeftOutAndBarsCannotShiftFields) {
  // The first two names are excluded adapters and are skipped even though the second has more
  // memory than the first. A '|' in the name or driver is replaced with '/' so it cannot add a
  // field to the line.
  std::vector<PciDisplayAdapter> adapters = {
      {"0000:00:0f.0", 0x15ad, 0x0405, "VMware SVGA II Adapter", 1ull << 30, ""},
      {"0000:00:02.0", 0x1234, 0x1111, "Microsoft Hyper-V virtual video", 1ull << 31, ""},
      {"0000:01:00.0", 0x10de, 0x1b80, "Odd|Name", 8ull << 30, "1|2"},
  };
  EXPECT_EQ(adapter_line_for(adapters), "Odd/Name|8589934592|1/2|PCI\\VEN_10DE&DEV_1B80");
  adapters.pop_back();
  // With only excluded adapters left, the line is the no-adapter one.
  EXPECT_EQ(adapter_line_for(adapters), "|0||");
  EXPECT_TRUE(is_excluded_adapter_name("Citrix Indirect Display"));
  // Name matching ignores case, and Virtio is not on the excluded list.
  EXPECT_TRUE(is_excluded_adapter_name("parsec virtual display"));
  EXPECT_FALSE(is_excluded_adapter_name("Red Hat, Inc. Virtio 1.0 GPU"));
}

TEST(PciDeviceNames, KnownDevicesHaveTheirDatabaseNames) {
  // The lookup reads the system PCI id file, so the test is skipped where the file is absent.
  if (!std::filesystem::exists("/usr/share/misc/pci.ids")) GTEST_SKIP() << "no PCI id database";
  EXPECT_EQ(platform::pci_device_name(0x1af4, 0x1050), "Red Hat, Inc. Virtio 1.0 GPU");
  EXPECT_EQ(platform::pci_device_name(0xfffe, 0xfffe), std::nullopt);
}

// This machine's own adapters: with no display-class device in sysfs the
// real detection answers the failure record and invents nothing.
TEST(DetectGpu, RealMachineAgreesWithSysfs) {
  bool has_display = false;
  std::error_code error;
  // Devices are scanned until the iterator reports an error or ends, and a device whose class file
  // cannot be read counts as non-display.
  for (std::filesystem::directory_iterator it("/sys/bus/pci/devices", error), end; !error && it != end;
       it.increment(error)) {
    has_display = has_display || read_file(it->path() / "class").starts_with("0x03");
  }
  const GpuInfo info = detect_gpu();
  // With a display device present, the detection must produce some real model instead of the
  // failure record.
  if (has_display) {
    EXPECT_FALSE(info.model.empty());
    EXPECT_NE(info.model, "(detection failed)");
  } else {
    expect_failure_record(info);
  }
}

}  // namespace
}  // namespace vyk::system
