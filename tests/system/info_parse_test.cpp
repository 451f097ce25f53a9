/*
 * Pins down the small text helpers used to read tool output. The number parsers accept one leading
 * plus but reject any other stray character. Doubles saturate into the 32-bit range. Lines and
 * tokens are split on white space, lowercasing touches only ASCII, and optionals have a Some/None
 * debug form.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "system/info_parse.hpp"

namespace vyk::system {
namespace {

TEST(InfoParse, UnsignedWithOptionalPlus) {
  EXPECT_EQ(parse_u32_plus("42"), 42u);
  EXPECT_EQ(parse_u32_plus("+1048576"), 1048576u);
  EXPECT_EQ(parse_u32_plus("4294967295"), 4294967295u);
  // 4294967296 is one past the largest 32-bit value, so overflow is rejected rather than wrapped.
  // "-0" shows that a minus sign is refused even for zero, and " 1" shows that leading space is
  // not skipped.
  for (const char* bad : {"", "+", "-0", "-1", "++1", "1.5", " 1", "4294967296", "abc"}) {
    EXPECT_EQ(parse_u32_plus(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(parse_u64_plus("+10737418240"), 10737418240u);
}

TEST(InfoParse, FloatsReadTheWholeFieldWhateverTheLocale) {
  EXPECT_EQ(parse_f64("25.50"), 25.5);
  EXPECT_EQ(parse_f64("+31.2"), 31.2);
  EXPECT_EQ(parse_f64("-4"), -4.0);
  EXPECT_EQ(parse_f64("1e3"), 1000.0);
  // "25,5" must fail, so a comma decimal separator is never accepted. Trailing text such as " ms"
  // also fails because the whole field has to be consumed.
  for (const char* bad : {"", "+", "++1", "+-1", "25,5", "12 ms", "abc"}) {
    EXPECT_EQ(parse_f64(bad), std::nullopt) << bad;
  }
}

TEST(InfoParse, SaturatingConversionToU32) {
  EXPECT_EQ(saturate_u32(8191.9), 8191u);
  // Values below the range clamp to 0, values above it to 4294967295, and fractions are cut toward
  // zero, so 8191.9 gives 8191.
  EXPECT_EQ(saturate_u32(-5), 0u);
  EXPECT_EQ(saturate_u32(5e9), 4294967295u);
  // NaN has no position in the range and is mapped to 0, the same as a negative value.
  EXPECT_EQ(saturate_u32(std::nan("")), 0u);
  EXPECT_EQ(saturate_u32(std::numeric_limits<double>::infinity()), 4294967295u);
}

TEST(InfoParse, LinesAreTrimmedAndEmptyOnesDropped) {
  // Each CRLF or LF ends a line and surrounding spaces and tabs are trimmed. The blank line
  // between them is dropped, leaving three entries.
  const auto lines = non_empty_lines(" 31.2\r\n\n\tabc \r\n150.0");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "31.2");
  EXPECT_EQ(lines[1], "abc");
  EXPECT_EQ(lines[2], "150.0");
  // Only ASCII letters are lowered. The multibyte "Ä" passes through unchanged while the ASCII "B"
  // becomes "b".
  EXPECT_EQ(ascii_lower("CPU Package ÄB"), "cpu package Äb");
}

TEST(InfoParse, TokensBetweenWhiteSpace) {
  EXPECT_EQ(space_separated_tokens(" time=12.3\t ms\r\n"), (std::vector<std::string_view>{"time=12.3", "ms"}));
  EXPECT_TRUE(space_separated_tokens(" \n ").empty());
}

TEST(InfoParse, DebugFormOfAnOptional) {
  EXPECT_EQ(debug_optional(47.3), "Some(47.3)");
  // A whole number still prints with one decimal place, so 50.0 shows as "50.0" and not "50".
  EXPECT_EQ(debug_optional(50.0), "Some(50.0)");
  EXPECT_EQ(debug_optional(std::nullopt), "None");
}

}  // namespace
}  // namespace vyk::system
