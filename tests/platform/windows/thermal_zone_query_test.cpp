#include "platform/windows/thermal_zone_query.hpp"

#include <gtest/gtest.h>

#include "support/log_capture.hpp"

namespace vyk::platform::windows {
namespace {

TEST(ThermalZoneQuery, OutputCountsLinesAndKeepsTheHottestPlausible) {
  const ThermalZoneOutput reading = parse_thermal_zone_output("31.2\n\nabc\n150.0\n");
  EXPECT_EQ(reading.lines, 3u);
  EXPECT_EQ(reading.hottest, 31.2);
  EXPECT_EQ(parse_thermal_zone_output("").hottest, std::nullopt);
  EXPECT_EQ(parse_thermal_zone_output("5\r\n120\r\n4.9\r\n").hottest, 120.0);
}

TEST(ThermalZoneQuery, RunOutcomes) {
  vyk::testing::LogCapture logs;
  ProcessResult run;
  run.outcome = ProcessOutcome::not_started;
  EXPECT_EQ(thermal_zone_query_result(run), std::nullopt);
  EXPECT_TRUE(logs.lines().empty()) << "a query that cannot start is silent";

  run.outcome = ProcessOutcome::exited;
  run.exit_code = 1;
  run.output = "45.0\n";
  EXPECT_EQ(thermal_zone_query_result(run), std::nullopt);
  EXPECT_TRUE(logs.contains("cpu_temp_c: PowerShell exit 1"));

  run.exit_code = 0;
  run.output = "31.2\r\n\r\nabc\r\n150.0\r\n";
  EXPECT_EQ(thermal_zone_query_result(run), 31.2);
  EXPECT_TRUE(logs.contains("cpu_temp_c: WMI query returned 3 lines, hottest Some(31.2)"));
}

TEST(ThermalZoneQuery, ScriptIsExact) {
  const auto argv = thermal_zone_command();
  ASSERT_EQ(argv.size(), 7u);
  EXPECT_EQ(argv[0], "powershell");
  EXPECT_EQ(argv[4], "Hidden");
  EXPECT_EQ(argv[6],
            "\ntry {\n  $z = Get-WmiObject -Namespace 'root/wmi' -Class MSAcpi_ThermalZoneTemperature -ErrorAction "
            "Stop\n  $z | ForEach-Object {\n    $c = ($_.CurrentTemperature - 2732) / 10\n    [math]::Round($c, 1)\n  "
            "}\n} catch { }\n");
}

}  // namespace
}  // namespace vyk::platform::windows
