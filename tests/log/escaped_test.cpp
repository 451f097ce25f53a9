/*
 * Checks that escaped() turns each control character, each C1 code point and the Unicode line and
 * paragraph separators into a visible \x{..} or backslash escape. Other text passes unchanged,
 * including other UTF-8, backslashes and a sequence cut short at the end.
 */
#include "log/escaped.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vyk::log {
namespace {

TEST(EscapedText, ControlCharactersCannotForgeOrColourALine) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"plain text, ünïcode — and \\ kept", "plain text, ünïcode — and \\ kept"},
      {"1.2.3\n2026-12-14T06:00:00.000000Z  INFO forged", "1.2.3\\n2026-12-14T06:00:00.000000Z  INFO forged"},
      {"a\r\nb\tc", "a\\r\\nb\\tc"},
      {"\x1b[31mred\x1b[0m", "\\x{1b}[31mred\\x{1b}[0m"},
      {std::string("nul\0bel\a del\x7f", 13), "nul\\x{0}bel\\x{7} del\\x{7f}"},
      {"c1 \xc2\x85 next line, \xc2\x9b csi, \xc2\xa0 kept", "c1 \\x{85} next line, \\x{9b} csi, \xc2\xa0 kept"},
      {"ls \xe2\x80\xa8 ps \xe2\x80\xa9 dash \xe2\x80\x94", "ls \\x{2028} ps \\x{2029} dash \xe2\x80\x94"},
      {"cut \xc2", "cut \xc2"},
      {"", ""},
  };
  for (const auto& c : cases) {
    const std::string out = escaped(c.text);
    EXPECT_EQ(out, c.expected) << c.text;
    // Beyond the exact match, no byte of any output may fall below 0x20. The cast keeps UTF-8
    // bytes from reading as negative chars. So no escaped text can hold a line feed, carriage
    // return or ESC.
    for (const char byte : out) EXPECT_GE(static_cast<unsigned char>(byte), 0x20) << c.text;
  }
}

}  // namespace
}  // namespace vyk::log
