#include <gtest/gtest.h>

#include <string_view>

#include "text/utf8.hpp"

namespace vyk::text {
namespace {

using namespace std::string_view_literals;

TEST(Utf8Decode, WellFormedSequencesGiveTheirCodePoint) {
  struct Case {
    std::string_view bytes;
    char32_t code_point;
  };
  for (const Case& c : {Case{"A", U'A'}, Case{"\xC2\xA0", 0xA0}, Case{"\xDF\xBF", 0x7FF}, Case{"\xE0\xA0\x80", 0x800},
                        Case{"\xED\x9F\xBF", 0xD7FF}, Case{"\xE3\x80\x80", 0x3000}, Case{"\xF0\x90\x80\x80", 0x10000},
                        Case{"\xF4\x8F\xBF\xBF", 0x10FFFF}}) {
    const Decoded d = decode_utf8(c.bytes, 0);
    EXPECT_EQ(d.length, c.bytes.size()) << c.bytes;
    EXPECT_EQ(d.code_point, c.code_point) << c.bytes;
  }
  EXPECT_EQ(decode_utf8("\0"sv, 0).length, 1u);
}

// Ill-formed: no code point, and the maximal subpart that one replacement
// character stands for.
TEST(Utf8Decode, IllFormedSequencesAndTheirExtent) {
  struct Case {
    std::string_view bytes;
    std::size_t ill_formed;
  };
  for (const Case& c : {
           Case{"\x80", 1},              // a lone continuation byte
           Case{"\xC0\xAF", 1},          // overlong lead
           Case{"\xC1\xBF", 1},          // overlong lead
           Case{"\xE0\x80\xAF", 1},      // overlong three-byte form
           Case{"\xED\xA0\x80", 1},      // surrogate
           Case{"\xF0\x80\x80\x80", 1},  // overlong four-byte form
           Case{"\xF4\x90\x80\x80", 1},  // above U+10FFFF
           Case{"\xF5\x80", 1},          // never a lead
           Case{"\xE2\x82", 2},          // cut short at the end
           Case{"\xE2\x82x", 2},         // cut short by ASCII
           Case{"\xF0\x9F\x98", 3},      // three of four
           Case{"\xC3", 1},
       }) {
    EXPECT_EQ(decode_utf8(c.bytes, 0).length, 0u) << testing::PrintToString(c.bytes);
    EXPECT_EQ(ill_formed_length(c.bytes, 0), c.ill_formed) << testing::PrintToString(c.bytes);
  }
}

TEST(Utf8Decode, UnicodeSpaceIsTheWhiteSpaceProperty) {
  for (char32_t c : {0x09, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000}) {
    EXPECT_TRUE(is_unicode_space(c)) << static_cast<unsigned>(c);
  }
  for (char32_t c : {0x08, 0x0E, 0x1F, 0x41, 0x200B, 0xFEFF, 0x180E}) {
    EXPECT_FALSE(is_unicode_space(c)) << static_cast<unsigned>(c);
  }
}

}  // namespace
}  // namespace vyk::text
