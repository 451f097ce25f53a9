/*
 * Checks how Windows command lines are built from argument lists so that a child's C runtime
 * splits them back unchanged, and how thermal-zone query output is turned into temperatures.
 */
#include "platform/windows/command_line.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/windows/thermal_zone_query.hpp"

namespace vyk::platform::windows {
namespace {

// The cases a child's C runtime must read back unchanged: the rules for
// backslashes only matter before a quote or the closing quote.
struct QuoteCase {
  const char* argument;
  const char* quoted;
};
// In the back-quote case the two backslashes before the quote become four, and one more escapes
// the quote, five in all; backslashes not before a quote, as in the no-space path, stay single.
constexpr QuoteCase kQuoteCases[] = {
    {"plain", "plain"},
    {"", "\"\""},
    {"two words", "\"two words\""},
    {"tab\there", "\"tab\there\""},
    {"line\nbreak", "\"line\nbreak\""},
    {"say \"hi\"", "\"say \\\"hi\\\"\""},
    {"a\"b", "\"a\\\"b\""},
    {"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},
    {"C:\\path\\no-space", "C:\\path\\no-space"},
    {"back\\\\\"quote", "\"back\\\\\\\\\\\"quote\""},
    {"trailing \\\\", "\"trailing \\\\\\\\\""},
    {"$x='a b'; Write-Output $x", "\"$x='a b'; Write-Output $x\""},
};

TEST(WindowsCommandLine, QuotesWhatTheRuntimeWouldSplitOrUnescape) {
  for (const auto& c : kQuoteCases) EXPECT_EQ(quote_argument(c.argument), c.quoted) << c.argument;
}

TEST(WindowsCommandLine, JoinsArgumentsAndAlwaysQuotesTheRunKeyPath) {
  EXPECT_EQ(command_line({"powershell", "-Command", "Get-Date; exit 0"}), "powershell -Command \"Get-Date; exit 0\"");
  EXPECT_EQ(run_key_command("C:\\Users\\Ann Lee\\VYK Zelt\\vyk-zelt.exe", {"--minimised"}),
            "\"C:\\Users\\Ann Lee\\VYK Zelt\\vyk-zelt.exe\" --minimised");
  // The executable path is quoted even when it holds no space.
  EXPECT_EQ(run_key_command("C:\\vyk.exe", {}), "\"C:\\vyk.exe\"");
}

TEST(WindowsThermalZones, EveryNonEmptyLineCountsButOnlyNumbersAreTemperatures) {
  ProcessResult run;
  run.outcome = ProcessOutcome::exited;
  run.exit_code = 0;
  // The blank line is skipped, the text line becomes NaN to keep its place, and surrounding spaces
  // and carriage returns are trimmed.
  run.output = "41.5\r\n\r\nnot a number\n  63\n";
  const auto values = thermal_zone_values(run);
  ASSERT_TRUE(values.has_value());
  ASSERT_EQ(values->size(), 3u);
  EXPECT_EQ((*values)[0], 41.5);
  EXPECT_TRUE(std::isnan((*values)[1]));
  EXPECT_EQ((*values)[2], 63.0);

  run.exit_code = 1;
  EXPECT_FALSE(thermal_zone_values(run).has_value());
  // A non-zero exit or a default-constructed result gives no list at all.
  EXPECT_FALSE(thermal_zone_values(ProcessResult{}).has_value());
}

}  // namespace
}  // namespace vyk::platform::windows
