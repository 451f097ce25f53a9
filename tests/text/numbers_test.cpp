/*
 * Tests the text number helpers. The unsigned decimal and hexadecimal parsers must read the whole
 * field under strict rules. The float parser does not depend on the locale and maps out-of-range
 * magnitudes to infinity or signed zero. Also covered are saturating conversion of a double to u32
 * and the debug text of an optional double. Each rejection loop streams the bad input into its
 * failure message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "text/numbers.hpp"

namespace vyk::text {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(TextNumbers, UnsignedWithOptionalPlus) {
  EXPECT_EQ(parse_u32("42"), 42u);
  EXPECT_EQ(parse_u32("+1048576"), 1048576u);
  EXPECT_EQ(parse_u32("4294967295"), 4294967295u);
  // "-0" fails even though its value fits, because only a single leading plus is allowed. Leading
  // space and 4294967296, one past the u32 maximum, also fail.
  for (const char* bad : {"", "+", "-0", "-1", "++1", "1.5", " 1", "4294967296", "abc"}) {
    EXPECT_EQ(parse_u32(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(parse_u64("+10737418240"), 10737418240u);
  // One past the u64 maximum is rejected, not wrapped.
  EXPECT_EQ(parse_u64("18446744073709551616"), std::nullopt);
}

TEST(TextNumbers, HexadecimalDigitsOnly) {
  EXPECT_EQ(parse_hex_u32("10de"), 0x10deu);
  EXPECT_EQ(parse_hex_u32("10DE"), 0x10deu);
  EXPECT_EQ(parse_hex_u32("ffffffff"), 0xffffffffu);
  // No "0x" prefix or sign is taken. "100000000" is one past ffffffff.
  for (const char* text : {"", "0x10", "+1", "-1", "10dg", "100000000", " 1"}) {
    EXPECT_EQ(parse_hex_u32(text), std::nullopt) << text;
  }
}

TEST(TextNumbers, FloatsReadTheWholeFieldWhateverTheLocale) {
  EXPECT_EQ(parse_f64("25.50"), 25.5);
  EXPECT_EQ(parse_f64("+31.2"), 31.2);
  EXPECT_EQ(parse_f64("-4"), -4.0);
  EXPECT_EQ(parse_f64("1e3"), 1000.0);
  EXPECT_EQ(parse_f64("inf"), kInf);
  EXPECT_TRUE(std::isnan(parse_f64("nan").value_or(0)));
  // A comma is never a decimal mark. "1e" with no exponent digits fails instead of reading as 1,
  // and trailing units such as " ms" fail the whole field.
  for (const char* bad : {"", "+", "-", "++1", "+-1", "25,5", "12 ms", " 1", "abc", "0x10", "1e"}) {
    EXPECT_EQ(parse_f64(bad), std::nullopt) << bad;
  }
}

// Beyond the double range a number keeps its sign and its side: too large is
// infinite, too small is zero, however it is written.
TEST(TextNumbers, MagnitudesBeyondTheRangeReadAsInfinityOrZero) {
  struct Case {
    std::string text;
    double value;
  };
  for (const Case& c : {
           Case{"1e400", kInf},
           Case{"-1e400", -kInf},
           Case{"+1E+400", kInf},
           Case{"1" + std::string(400, '0'), kInf},
           Case{"0.0001e99999999999999999999", kInf},
           Case{"1e-400", 0.0},
           Case{"-1e-400", -0.0},
           Case{"0." + std::string(400, '0') + "1", 0.0},
           Case{"1000e-400", 0.0},
       }) {
    const auto read = parse_f64(c.text);
    ASSERT_TRUE(read.has_value()) << c.text;
    EXPECT_EQ(*read, c.value) << c.text;
    // `EXPECT_EQ` treats -0.0 as equal to 0.0, so `signbit` is what checks that "-1e-400" keeps
    // its sign.
    EXPECT_EQ(std::signbit(*read), std::signbit(c.value)) << c.text;
  }
}

TEST(TextNumbers, SaturatingConversionToU32) {
  // Truncates toward zero, so 8191.9 becomes 8191. Negatives and NaN become 0, and anything above
  // the maximum, infinity included, becomes 4294967295.
  EXPECT_EQ(saturate_u32(8191.9), 8191u);
  EXPECT_EQ(saturate_u32(-5), 0u);
  EXPECT_EQ(saturate_u32(5e9), 4294967295u);
  EXPECT_EQ(saturate_u32(std::nan("")), 0u);
  EXPECT_EQ(saturate_u32(kInf), 4294967295u);
}

TEST(TextNumbers, DebugFormOfAnOptional) {
  EXPECT_EQ(debug_optional(47.3), "Some(47.3)");
  // A whole number still shows ".0".
  EXPECT_EQ(debug_optional(50.0), "Some(50.0)");
  EXPECT_EQ(debug_optional(std::nullopt), "None");
}

}  // namespace
}  // namespace vyk::text
