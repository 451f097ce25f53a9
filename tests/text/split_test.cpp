/*
 * Tests trimming, line and token splitting, splitting at a separator, and ASCII-only case changes.
 * `trim` runs in two modes over one table. ASCII mode strips only ASCII white space, while Unicode
 * mode also strips the multi-byte spaces. Both modes must leave bytes that are not well-formed
 * UTF-8 in place, and trimming stops at them.
 */
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "text/ascii_case.hpp"
#include "text/split.hpp"

namespace vyk::text {
namespace {

TEST(TextTrim, AsciiAndUnicodeSpaceDifferOnlyBeyondAscii) {
  struct Case {
    std::string_view text;
    std::string_view ascii;
    std::string_view unicode;
  };
  for (const Case& c : {
           // All six ASCII white-space characters, including vertical tab and form feed, are
           // stripped in both modes, while the inner space stays.
           Case{" \t\r\n\v\fab c \r\n", "ab c", "ab c"},
           Case{"", "", ""},
           Case{" \t ", "", ""},
           // no-break and ideographic spaces, NEL
           Case{"\xC2\xA0x\xE3\x80\x80", "\xC2\xA0x\xE3\x80\x80", "x"},
           Case{"\xC2\x85 v1 \xC2\x85", "\xC2\x85 v1 \xC2\x85", "v1"},
           // bytes that are not UTF-8 are kept, never taken for space
           Case{" \xA0x\xA0 ", "\xA0x\xA0", "\xA0x\xA0"},
           Case{"\xE2\x80 ", "\xE2\x80", "\xE2\x80"},
           Case{"x \x80", "x \x80", "x \x80"},
           Case{"x\xC2\xA0\x80", "x\xC2\xA0\x80", "x\xC2\xA0\x80"},
           Case{"x\xE3\x80\xE3\x80\x80", "x\xE3\x80\xE3\x80\x80", "x\xE3\x80"},
           Case{"\xF0\x9F\x98\x80\xE3\x80\x80", "\xF0\x9F\x98\x80\xE3\x80\x80", "\xF0\x9F\x98\x80"},
           Case{"\x80\x80 ", "\x80\x80", "\x80\x80"},
       }) {
    // `PrintToString` escapes the raw bytes, so a failure shows which input broke.
    EXPECT_EQ(trim(c.text, Space::ascii), c.ascii) << testing::PrintToString(c.text);
    EXPECT_EQ(trim(c.text, Space::unicode), c.unicode) << testing::PrintToString(c.text);
  }
}

TEST(TextSplit, LinesAreTrimmedAndEmptyOnesDropped) {
  // Both "\r\n" and "\n" end a line. Each line is trimmed, and one left empty, like "\n" or " \n",
  // is dropped.
  EXPECT_EQ(non_empty_lines(" 31.2\r\n\n\tabc \r\n150.0"), (std::vector<std::string_view>{"31.2", "abc", "150.0"}));
  EXPECT_TRUE(non_empty_lines("\r\n \n").empty());
}

TEST(TextSplit, TokensBetweenWhiteSpace) {
  // Tabs and line endings separate tokens just as spaces do, and runs of them yield no empty
  // tokens.
  EXPECT_EQ(space_separated_tokens(" time=12.3\t ms\r\n"), (std::vector<std::string_view>{"time=12.3", "ms"}));
  EXPECT_TRUE(space_separated_tokens(" \n ").empty());
}

TEST(TextSplit, EverySeparatorSplits) {
  // Each comma ends a field, so "b,," gives two empty fields and empty input gives one empty
  // field.
  EXPECT_EQ(split("a, b,,", ','), (std::vector<std::string_view>{"a", " b", "", ""}));
  EXPECT_EQ(split("", ','), (std::vector<std::string_view>{""}));
}

TEST(TextCase, OnlyAsciiLettersChange) {
  // Non-ASCII letters pass through unchanged in both directions.
  EXPECT_EQ(ascii_lower("CPU Package ÄB"), "cpu package Äb");
  EXPECT_EQ(ascii_upper("nvidia ä1"), "NVIDIA ä1");
}

}  // namespace
}  // namespace vyk::text
