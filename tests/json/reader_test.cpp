/*
 * Tests for the JSON reader and the UTF-8 helpers. `parse` turns text into a generic value and
 * `to_text` writes it back compactly, so a round trip shows what was read. Every error has a
 * `reason()`, and `message()` is that reason followed by " at line L column C". The string and
 * UTF-8 tests move the special bytes through offsets 0 to 17, so each one lands at every position
 * of a run the scanner skips in one go.
 */
#include <gtest/gtest.h>

#include <string>

#include "json/record.hpp"
#include "json/utf8.hpp"

namespace vyk::json {
namespace {

TEST(JsonReader, ReadsEveryKindOfValue) {
  // Whitespace before and after the value is accepted, including a closing newline. Escapes in
  // strings come back as raw UTF-8 in the output.
  auto result = parse(" {\"a\":[1,-2,3.5,\"x\\u00e9\\ud83d\\ude00\",true,false,null],\"b\":{}} \n");
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(to_text(*result), "{\"a\":[1,-2,3.5,\"xé😀\",true,false,null],\"b\":{}}");
}

// An integer that fits is kept as an integer. Exponent forms and out-of-range integers become
// doubles, which are always written with a point or an exponent.
TEST(JsonReader, NumbersKeepTheirKind) {
  EXPECT_EQ(to_text(*parse("18446744073709551615")), "18446744073709551615");
  // One past the largest unsigned 64-bit value does not fit, so it becomes a double.
  EXPECT_EQ(to_text(*parse("18446744073709551616")), "1.8446744073709552e+19");
  EXPECT_EQ(to_text(*parse("-9223372036854775808")), "-9223372036854775808");
  EXPECT_EQ(to_text(*parse("1E2")), "100.0");
  // Underflow rounds to 0.0, but overflow to infinity is refused.
  EXPECT_EQ(to_text(*parse("1e-400")), "0.0");
  EXPECT_FALSE(parse("1e400"));
}

TEST(JsonReader, ErrorsCarryReasonLineAndColumn) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1,", "EOF while parsing a list at line 1 column 3"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\":1,", "EOF while parsing an object at line 1 column 7"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:1}", "key must be a string at line 1 column 2"},
      {"\n\n  nul", "EOF while parsing a value at line 3 column 5"},
      {"[01]", "invalid number at line 1 column 3"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto result = parse(c.text);
    EXPECT_FALSE(result) << c.text;
    EXPECT_EQ(result.error().message(), c.error) << c.text;
  }
}

// Plain runs are skipped several bytes at a time: every kind of byte that
// needs attention is found wherever it falls in a run.
TEST(JsonReader, StringsAreReadWhereverTheirSpecialBytesFall) {
  // A case whose reason is null must parse; any other case must fail with exactly that reason.
  struct Case {
    std::string raw;      // as it stands in the JSON text
    std::string decoded;  // empty: an error
    const char* reason;
  };
  const Case cases[] = {
      {"\\\"", "\"", nullptr},
      {"\\n", "\n", nullptr},
      {"\\u00e9", "\u00e9", nullptr},
      {"\u00e9", "\u00e9", nullptr},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", nullptr},
      {"\x7F", "\x7F", nullptr},
      {"\t", "", "control character (\\u0000-\\u001F) found while parsing a string"},
      {std::string(1, '\0'), "", "control character (\\u0000-\\u001F) found while parsing a string"},
      {"\xff", "", "invalid unicode code point"},
      {"\x80", "", "invalid unicode code point"},
      {"\xC3", "", "invalid unicode code point"},
  };
  for (const auto& c : cases) {
    // The tail length also varies (9 to 13 bytes), so the end of the string falls at different
    // offsets too.
    for (std::size_t before = 0; before < 18; ++before) {
      const std::string head(before, 'a');
      const std::string tail(before % 5 + 9, 'z');
      auto result = parse("\"" + head + c.raw + tail + "\"");
      if (c.reason == nullptr) {
        ASSERT_TRUE(result) << c.raw << " after " << before << ": " << result.error().message();
        EXPECT_EQ(result->as_string(), head + c.decoded + tail) << c.raw << " after " << before;
      } else {
        ASSERT_FALSE(result) << c.raw << " after " << before;
        EXPECT_EQ(result.error().reason(), c.reason) << c.raw << " after " << before;
        // The opening quote is column 1 and the head takes columns 2 to before+1, so the bad byte
        // sits at before+2. With before=0 that gives column 2.
        EXPECT_EQ(result.error().message().substr(result.error().reason().size()),
                  " at line 1 column " + std::to_string(before + 2))
            << c.raw << " after " << before;
      }
    }
  }
  // A string cut short, however long its last run.
  for (std::size_t length = 0; length < 18; ++length) {
    // A false -Wrestrict of GCC 12 at -O3 (bug 105329) inside the inlined
    // std::string copy, which cannot overlap here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    EXPECT_EQ(parse("\"" + std::string(length, 'a')).error().reason(), "EOF while parsing a string") << length;
#pragma GCC diagnostic pop
  }
}

// A lead byte at the very end, with no continuation, is invalid. `to_valid_utf8` replaces a bad
// byte with U+FFFD and keeps the bytes around it.
TEST(JsonUtf8, ABadSequenceIsFoundWhereverItFalls) {
  for (std::size_t before = 0; before < 18; ++before) {
    const std::string head(before, 'a');
    const std::string tail(before % 5 + 9, 'z');
    EXPECT_TRUE(is_valid_utf8(head + "\xC3\xA9" + tail)) << before;
    EXPECT_FALSE(is_valid_utf8(head + "\xFF" + tail)) << before;
    EXPECT_FALSE(is_valid_utf8(head + "\xC3")) << before;
    EXPECT_EQ(to_valid_utf8(head + "\xFF" + tail), head + "\uFFFD" + tail) << before;
  }
}

// A deep nesting fails with a reason instead of exhausting the stack, while 100 levels are still
// accepted.
TEST(JsonReader, NestingIsCapped) {
  std::string deep(100000, '[');
  auto result = parse(deep);
  EXPECT_FALSE(result);
  EXPECT_EQ(result.error().reason(), "recursion limit exceeded");
  std::string ok = std::string(100, '[') + std::string(100, ']');
  EXPECT_TRUE(parse(ok));
}

// Generic objects overwrite a repeated key. Typed records reject duplicates instead (see the
// record tests).
TEST(JsonReader, DuplicateKeysInGenericValuesKeepTheLast) {
  EXPECT_EQ(to_text(*parse(R"({"a":1,"a":2})")), R"({"a":2})");
}

}  // namespace
}  // namespace vyk::json
