/*
 * Tests the Windows GPU source that asks PowerShell for the video controller through WMI and for
 * its memory size through the registry. The scripts are checked character for character. Then come
 * the parsers for the adapter line, the PCI ids and the registry size, and finally the full
 * queries, run against a scripted powershell placed in a temporary directory that stands in for
 * PATH. The first query must exit with 0 to count, while the memory query only reads its output.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/source_names.hpp"
#include "platform/windows/powershell_gpu_queries.hpp"
#include "support/fake_tool.hpp"
#include "support/gpu_expectations.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "system/gpu.hpp"

namespace vyk::platform::windows {
namespace {

using namespace std::chrono_literals;

using records::GpuInfo;

using records::GpuVendor;

using vyk::testing::FakeTool;
using vyk::testing::LogCapture;

using vyk::testing::TempDir;

using vyk::testing::expect_failure_record;

using vyk::testing::expect_info;

TEST(GpuScripts, WmiCommandIsExact) {
  // The filter drops virtual and remote adapters, the sort puts the most AdapterRAM first, and
  // when none is left the script prints an empty answer in the same four-field form.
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
  const std::vector<std::string> expected = {"powershell", "-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden",
                                             "-Command",   script};
  EXPECT_EQ(wmi_adapter_command(), expected);
}

TEST(GpuScripts, RegistryCommandDoublesEveryKindOfSingleQuote) {
  const std::string prefix =
      "(Get-ChildItem 'HKLM:\\SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}' | "
      "ForEach-Object { Get-ItemProperty $_.PSPath -EA 0 } | Where-Object { $_.DriverDesc -eq '";
  const std::string suffix = "' } | Select-Object -First 1 -ExpandProperty 'HardwareInformation.qwMemorySize' -EA 0)";
  const std::vector<std::string> expected = {"powershell", "-NoProfile", "-NonInteractive", "-Command",
                                             prefix + "Rig''s GPU" + suffix};
  // The single quote in the model name is doubled, so the name stays one string inside the filter.
  EXPECT_EQ(registry_memory_command("Rig's GPU"), expected);
  // The typographic quotes close a PowerShell string too; a model holding one
  // must not end the string and run the rest as code.
  EXPECT_EQ(escape_powershell_single_quoted("a\u2018b\u2019c\u201Ad\u201Be'"),
            "a\u2018\u2018b\u2019\u2019c\u201A\u201Ad\u201B\u201Be''");
  // Double typographic quotes do not end a single-quoted string and are left alone.
  EXPECT_EQ(escape_powershell_single_quoted("plain \u201C\u201D"), "plain \u201C\u201D");
}

TEST(GpuAdapterLine, FieldsTable) {
  struct Case {
    std::string output;
    GpuAdapter adapter;
  };
  // Fields are name, AdapterRAM, driver version and PNP id, split on '|' with spaces and line
  // endings trimmed. A negative, non-numeric or overflowing size becomes 0, a blank driver becomes
  // nullopt, the PNP key's case is ignored, extra fields are ignored, and an empty name gives the
  // empty adapter.
  const std::vector<Case> cases = {
      {"NVIDIA GeForce RTX 3080|4293918720|31.0.15.3623|PCI\\VEN_10DE&DEV_2206&SUBSYS_1\r\n",
       {"NVIDIA GeForce RTX 3080", 4293918720, "31.0.15.3623", 0x10de, 0x2206}},
      {"  Some Adapter  \n", {"Some Adapter", 0, std::nullopt, std::nullopt, std::nullopt}},
      {"Card|+1048576", {"Card", 1048576, std::nullopt, std::nullopt, std::nullopt}},
      {"Card|-1|  |", {"Card", 0, std::nullopt, std::nullopt, std::nullopt}},
      {"Card|lots|1.0| pci\\ven_8086 |extra|more", {"Card", 0, "1.0", 0x8086, std::nullopt}},
      {"Card|18446744073709551616|1.0|", {"Card", 0, "1.0", std::nullopt, std::nullopt}},
      {"Card|+|1.0|ROOT\\DISPLAY\\0000", {"Card", 0, "1.0", std::nullopt, std::nullopt}},
      {"|0||", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_adapter_line(c.output), c.adapter) << c.output;
}

TEST(GpuAdapterLine, PciIdsAreTheFirstFourHexDigitsAfterTheirKey) {
  EXPECT_EQ(pnp_id_field("PCI\\VEN_10DE&DEV_2206&SUBSYS_147D10DE&REV_A1", "VEN_"), 0x10de);
  EXPECT_EQ(pnp_id_field("PCI\\VEN_10DE&DEV_2206&SUBSYS_147D10DE&REV_A1", "DEV_"), 0x2206);
  EXPECT_EQ(pnp_id_field("PCI\\VEN_10DEAD", "VEN_"), 0x10de);
  // A key without four hex digits after it is passed over for the next occurrence.
  EXPECT_EQ(pnp_id_field("VEN_&VEN_1002", "VEN_"), 0x1002);
  // Three digits are not enough, and four non-hex characters are not read.
  EXPECT_EQ(pnp_id_field("PCI\\VEN_10D", "VEN_"), std::nullopt);
  EXPECT_EQ(pnp_id_field("PCI\\VEN_XYZW", "VEN_"), std::nullopt);
}

TEST(GpuRegistryAnswer, AnUnsignedDecimalNumberOfBytes) {
  EXPECT_EQ(parse_memory_size("10737418240\r\n"), 10737418240u);
  EXPECT_EQ(parse_memory_size("+1048576"), 1048576u);
  // A minus sign, text, an empty answer or a value past 64 bits gives nothing.
  for (const char* text : {"-5", "text", "", "99999999999999999999"}) {
    EXPECT_EQ(parse_memory_size(text), std::nullopt) << text;
  }
}

// --- PowerShell queries, through a stand-in "powershell" on PATH ---

TEST(PowerShellGpuQueries, ExitCodeDecidesTheFirstQueryOnly) {
  TempDir dir;
  // Answers the first query's line, and a size with exit code 3 for the
  // second.
  const FakeTool powershell(dir.path() / "bin", "powershell");
  powershell.answer({{{{4, "Hidden"}}, std::nullopt, "GeForce GTX 1080|4293918720|1.2|PCI\\VEN_10DE\n", 0},
                     {{}, std::nullopt, "10737418240\n", 3}});
  PowerShellGpuQueries queries((dir.path() / "bin").string());

  EXPECT_EQ(queries.find_adapter(), (GpuAdapter{"GeForce GTX 1080", 4293918720, "1.2", 0x10de, std::nullopt}));
  EXPECT_EQ(queries.adapter_memory_bytes("Rig's GPU"), 10737418240u);  // exit code 3 is not looked at

  const std::string args = powershell.calls();
  // The log shows each argument in brackets, so the test can see that the WMI call hides the
  // window and the registry call does not.
  EXPECT_NE(args.find("[-NoProfile][-NonInteractive][-WindowStyle][Hidden][-Command][\n$g = Get-CimInstance"),
            std::string::npos)
      << args;
  EXPECT_NE(args.find("[-NoProfile][-NonInteractive][-Command][(Get-ChildItem"), std::string::npos) << args;
  EXPECT_NE(args.find("-eq 'Rig''s GPU' }"), std::string::npos) << args;
}

TEST(PowerShellGpuQueries, NonZeroExitOrMissingProgramFailsTheFirstQuery) {
  TempDir dir;
  // Correct output with exit code 1 still fails the adapter query.
  FakeTool(dir.path() / "bin", "powershell").answer("GeForce GTX 1080|4293918720|1.2|PCI\\VEN_10DE\n", 1);
  PowerShellGpuQueries failing((dir.path() / "bin").string());
  EXPECT_EQ(failing.find_adapter(), std::nullopt);

  // A directory without powershell fails both queries.
  PowerShellGpuQueries missing((dir.path() / "nothing-here").string());
  EXPECT_EQ(missing.find_adapter(), std::nullopt);
  EXPECT_EQ(missing.adapter_memory_bytes("x"), std::nullopt);

  LogCapture logs;
  platform::ManualClock clock;
  system::GpuDetector detector(failing, clock);
  expect_failure_record(detector.detect());
  // The detector names the source of the system it runs on ("WMI" on Windows).
  const std::string warning =
      "GPU detection via " + std::string(kSourceNames.gpu_detection) + " failed; returning unknown";
  // The failed detection is logged exactly once.
  EXPECT_EQ(logs.count("WARN", warning), 1);
}

}  // namespace
}  // namespace vyk::platform::windows
