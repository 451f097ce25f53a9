/*
 * Checks what the thermal zone query yields for runs that did not start, failed or printed
 * nothing, and pins its PowerShell command word for word.
 */
#include "platform/windows/thermal_zone_query.hpp"

#include <gtest/gtest.h>

#include "support/log_capture.hpp"

namespace vyk::platform::windows {
namespace {

// The values of a run that printed some are read in command_line_test.cpp.
TEST(ThermalZoneQuery, RunsWithoutOutputToRead) {
  // The capture is taken first so that the log lines of every following call can be checked.
  vyk::testing::LogCapture logs;
  ProcessResult run;
  run.outcome = ProcessOutcome::not_started;
  EXPECT_EQ(thermal_zone_values(run), std::nullopt);
  EXPECT_TRUE(logs.lines().empty()) << "a query that cannot start is silent";

  run.outcome = ProcessOutcome::exited;
  run.exit_code = 1;
  run.output = "45.0\n";
  EXPECT_EQ(thermal_zone_values(run), std::nullopt);
  // A non-zero exit discards the printed output and leaves a warning naming the exit code.
  EXPECT_TRUE(logs.contains("cpu_temp_c: PowerShell exit 1"));

  run.exit_code = 0;
  run.output = "";
  // An empty vector, unlike nullopt, means the query ran and reported no zones.
  EXPECT_EQ(thermal_zone_values(run), std::vector<double>{}) << "no zones, but a query that ran";
}

TEST(ThermalZoneQuery, ScriptIsExact) {
  const auto argv = thermal_zone_command();
  ASSERT_EQ(argv.size(), 7u);
  EXPECT_EQ(argv[0], "powershell");
  EXPECT_EQ(argv[4], "Hidden");
  // The catch block is empty, so a failing query exits normally with no output and is read as an
  // empty list.
  EXPECT_EQ(argv[6],
            "\ntry {\n  $z = Get-WmiObject -Namespace 'root/wmi' -Class MSAcpi_ThermalZoneTemperature -ErrorAction "
            "Stop\n  $z | ForEach-Object {\n    $c = ($_.CurrentTemperature - 2732) / 10\n    [math]::Round($c, 1)\n  "
            "}\n} catch { }\n");
}

}  // namespace
}  // namespace vyk::platform::windows
