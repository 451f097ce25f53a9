/*
 * Tests for the JSON writer: the shortest round-trip form of doubles, string escaping with invalid
 * UTF-8 replaced, and compact and pretty layouts of generic values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/writer.hpp"

namespace vyk::json {
namespace {

// The writer appends to a buffer; this helper returns what it appended for one value.
std::string f64(double v) {
  std::string out;
  append_f64(out, v);
  return out;
}

// Whole values get ".0". Exponent form starts at 1e16 and below 1e-5, with a '+' sign on positive
// exponents and no leading zeros. Non-finite values become null.
TEST(JsonFloat, ShortestFormWithPointOrSignedExponent) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {83, "83.0"},
      {0.5, "0.5"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1e-5, "0.00001"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {16.0 / 3.0, "5.333333333333333"},
      {5e-324, "5e-324"},
      {59.94, "59.94"},
      {-273.15, "-273.15"},
      {123456789012345.6, "123456789012345.6"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {0.1 + 0.2, "0.30000000000000004"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(f64(c.value), c.text) << c.text;
}

// Only the quote, the backslash and bytes below 0x20 are escaped. '/', DEL and multi-byte text
// pass through unchanged.
TEST(JsonString, EscapesOnlyWhatMustBeEscaped) {
  std::string out;
  append_string(out, "q\" b\\ /\b\f\n\r\t\x01\x1f\x7f é°—");
  EXPECT_EQ(out, "\"q\\\" b\\\\ /\\b\\f\\n\\r\\t\\u0001\\u001f\x7f é°—\"");
}

TEST(JsonString, InvalidUtf8IsReplacedNotRefused) {
  std::string out;
  append_string(out,
                "a\xff"
                "b\xc3");
  EXPECT_EQ(out,
            "\"a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\"");
}

// Generic objects write their keys sorted whatever order they were built in. Empty containers stay
// "{}" and "[]" even in the pretty form.
TEST(JsonLayout, PrettyAndCompactForms) {
  Object inner{{"b", Value(Array{})}, {"a", Value(Object{})}};
  Value value(Object{{"z", Value(1)}, {"inner", Value(inner)}, {"list", Value(Array{Value(true), Value(nullptr)})}});
  EXPECT_EQ(to_text(value), R"({"inner":{"a":{},"b":[]},"list":[true,null],"z":1})");
  EXPECT_EQ(to_text(value, Layout::pretty),
            "{\n  \"inner\": {\n    \"a\": {},\n    \"b\": []\n  },\n  \"list\": [\n    true,\n    null\n  ],\n"
            "  \"z\": 1\n}");
}

// Keys are sorted by raw bytes, so the empty key comes first, uppercase before lowercase, and
// multi-byte letters last.
TEST(JsonLayout, GenericObjectKeysInByteOrder) {
  Value value(Object{{"é", Value(1)}, {"Z", Value(2)}, {"a", Value(3)}, {"", Value(4)}});
  EXPECT_EQ(to_text(value), "{\"\":4,\"Z\":2,\"a\":3,\"é\":1}");
}

}  // namespace
}  // namespace vyk::json
