/*
 * Checks how the processor clock query turns PowerShell output into one clock reading in MHz, and
 * which runs of that query count as having an answer.
 */
#include "platform/windows/processor_clock_query.hpp"

#include <gtest/gtest.h>

namespace vyk::platform::windows {
namespace {

TEST(ProcessorClockQuery, OutputLinesFilteredAndAveraged) {
  // 50 is dropped and the two remaining lines are averaged: (3600 + 3700) / 2 = 3650.
  EXPECT_EQ(parse_processor_clock_output("3600\r\n3700\r\n50\r\n"), 3650u);
  // "+100" reads as 100 and 8001 is dropped, so the average is (100 + 8000) / 2 = 4050; 100 and
  // 8000 are both kept.
  EXPECT_EQ(parse_processor_clock_output("+100\n8000\n8001\n"), 4050u);
  EXPECT_EQ(parse_processor_clock_output("abc\n"), std::nullopt);
  EXPECT_EQ(parse_processor_clock_output(""), std::nullopt);
  ProcessResult run;
  run.outcome = ProcessOutcome::exited;
  run.exit_code = 0;
  run.output = "3600\r\n";
  EXPECT_EQ(processor_clock_query_result(run), 3600u);
  run.exit_code = 1;
  EXPECT_EQ(processor_clock_query_result(run), std::nullopt) << "the script exits 1 when the query fails";
  run.outcome = ProcessOutcome::not_started;
  EXPECT_EQ(processor_clock_query_result(run), std::nullopt);
  const auto argv = processor_clock_command();
  // The script is passed as the eighth and last argument.
  ASSERT_EQ(argv.size(), 8u);
  EXPECT_EQ(argv[0], "powershell.exe");
  EXPECT_EQ(argv[7],
            "\n        try {\n          $c = Get-CimInstance -Class Win32_Processor -ErrorAction Stop\n          "
            "foreach ($p in $c) { $p.CurrentClockSpeed }\n        } catch {\n          exit 1\n        }\n    ");
}

}  // namespace
}  // namespace vyk::platform::windows
