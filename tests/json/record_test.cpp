/*
 * Tests for typed records, which are described to the JSON layer by trait specialisations.
 * `EnumTraits` maps enum values to names. `RecordTraits` gives a struct's name and a tuple of its
 * fields, in the order they are written and in the positions the array form uses. A `field` must
 * be present when reading. A `field_or` may be left out, and the member then keeps its
 * initialiser. `to_compact`/`to_pretty` write records, and `from_json`/`from_value` read them with
 * serde-style error messages.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"

namespace vyk::json::testing {

enum class Colour { red, green };

struct Inner {
  std::string name;
  double level = 0;
};

// The four `field_or` members come last. That is what lets the array form stop after `label`.
struct Sample {
  std::uint32_t count = 0;
  std::optional<std::string> label;
  bool enabled = true;
  std::vector<Inner> items;
  Colour colour = Colour::green;
  std::optional<std::int64_t> tail;
};

struct Single {
  std::string only;
};

}  // namespace vyk::json::testing

namespace vyk::json {
using testing::Colour;
using testing::Inner;
using testing::Sample;
using testing::Single;

// The order of the pairs sets the order of names in the "expected one of" error.
template <>
struct EnumTraits<Colour> {
  static constexpr std::array<std::pair<Colour, std::string_view>, 2> values{
      {{Colour::red, "red"}, {Colour::green, "green"}}};
};

template <>
struct RecordTraits<Inner> {
  static constexpr std::string_view name = "Inner";
  static inline const auto fields = std::make_tuple(field("name", &Inner::name), field("level", &Inner::level));
};

template <>
struct RecordTraits<Sample> {
  static constexpr std::string_view name = "Sample";
  // The tuple order is the key order on writing and the element order in the array form.
  static inline const auto fields = std::make_tuple(
      field("count", &Sample::count), field("label", &Sample::label), field_or("enabled", &Sample::enabled),
      field_or("items", &Sample::items), field_or("colour", &Sample::colour), field_or("tail", &Sample::tail));
};

template <>
struct RecordTraits<Single> {
  static constexpr std::string_view name = "Single";
  static inline const auto fields = std::make_tuple(field("only", &Single::only));
};

namespace {

TEST(JsonRecord, WritesEveryKeyInDeclarationOrderWithNulls) {
  // The NaN level is written as null, not refused.
  Sample sample{7, std::nullopt, false, {{"a", NAN}, {"b", 2}}, Colour::red, std::nullopt};
  EXPECT_EQ(to_compact(sample),
            R"({"count":7,"label":null,"enabled":false,"items":[{"name":"a","level":null},{"name":"b","level":2.0}],)"
            R"("colour":"red","tail":null})");
  Single single{"x"};
  // The pretty form indents by two spaces and puts a space after the colon.
  EXPECT_EQ(to_pretty(single), "{\n  \"only\": \"x\"\n}");
}

TEST(JsonRecord, ObjectFormFollowsTheReadingRules) {
  // Unknown keys are skipped even when they repeat or hold nested values, and known keys may come
  // in any order.
  auto full = from_json<Sample>(
      R"({"items":[{"name":"n","level":1}],"x":{"deep":[1,2]},"x":0,"count":4294967295,"label":"l","colour":"red"})");
  ASSERT_TRUE(full) << full.error().message();
  EXPECT_EQ(full->count, 4294967295u);
  EXPECT_EQ(full->label, "l");
  EXPECT_TRUE(full->enabled);  // default
  EXPECT_EQ(full->colour, Colour::red);
  ASSERT_EQ(full->items.size(), 1u);
  EXPECT_EQ(full->items[0].level, 1.0);

  auto minimal = from_json<Sample>(R"({"count":1,"label":null})");
  ASSERT_TRUE(minimal) << minimal.error().message();
  EXPECT_FALSE(minimal->label.has_value());
  EXPECT_EQ(minimal->colour, Colour::green);

  // Keys are matched after their escapes are decoded.
  auto escaped_key = from_json<Single>(R"({"\u006fnly":"y"})");
  ASSERT_TRUE(escaped_key) << escaped_key.error().message();
  EXPECT_EQ(escaped_key->only, "y");
}

// A duplicate is reported at the colon after the second key. A missing field is reported at the
// closing brace that ends the object. Integers are range-checked against u32, and any floating
// value is refused even when it is whole, as 3.0 is.
TEST(JsonRecord, ReadingErrorsTable) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {R"({"count":1,"count":2})", "duplicate field `count` at line 1 column 19"},
      {R"({"label":"x"})", "missing field `count` at line 1 column 13"},
      {"{\n\"count\":1,\n\"enabled\":null}", "invalid type: null, expected a boolean at line 3 column 14"},
      {R"({"count":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 19"},
      {R"({"count":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 11"},
      {R"({"count":3.0})", "invalid type: floating point `3.0`, expected u32 at line 1 column 12"},
      {R"({"count":1e2})", "invalid type: floating point `100.0`, expected u32 at line 1 column 12"},
      {R"({"count":"5"})", "invalid type: string \"5\", expected u32 at line 1 column 12"},
      {R"({"count":1,"colour":"blue"})", "unknown variant `blue`, expected one of `red`, `green` at line 1 column 26"},
      {R"({"count":1,"items":[{"name":"a"}]})", "missing field `level` at line 1 column 32"},
      {R"("text")", "invalid type: string \"text\", expected struct Sample at line 1 column 6"},
      {R"(5)", "invalid type: integer `5`, expected struct Sample at line 1 column 1"},
      {R"([1])", "invalid length 1, expected struct Sample with 6 elements at line 1 column 3"},
      {R"([1,null,true,[],"red",null,0])",
       "invalid length 7, expected struct Sample with 6 elements at line 1 column 29"},
      {R"({"count":1} x)", "trailing characters at line 1 column 13"},
  };
  for (const auto& c : cases) {
    auto result = from_json<Sample>(c.text);
    EXPECT_FALSE(result) << c.text;
    EXPECT_EQ(result.error().message(), c.error) << c.text;
  }
  // A single element keeps the singular wording.
  EXPECT_EQ(from_json<Single>("[]").error().message(),
            "invalid length 0, expected struct Single with 1 element at line 1 column 2");
}

// Array elements map to fields by position. Only trailing `field_or` fields may be omitted, and
// nested records may also use the array form.
TEST(JsonRecord, ArrayFormMayLeaveOffTrailingDefaultsOnly) {
  auto short_form = from_json<Sample>(R"([3,null])");
  ASSERT_TRUE(short_form) << short_form.error().message();
  EXPECT_EQ(short_form->count, 3u);
  EXPECT_TRUE(short_form->enabled);
  EXPECT_EQ(short_form->colour, Colour::green);

  auto full = from_json<Sample>(R"([3,"l",false,[["n",2.5]],"red",-9])");
  ASSERT_TRUE(full) << full.error().message();
  EXPECT_EQ(full->items.at(0).name, "n");
  EXPECT_EQ(full->tail, -9);
}

TEST(JsonRecord, RoundTripsThroughGenericValues) {
  // `from_value` reads from an already parsed value with the same rules, so the unknown "zzz" is
  // ignored.
  auto value = parse(R"({"count":2,"label":"é","zzz":[1]})");
  ASSERT_TRUE(value);
  auto sample = from_value<Sample>(*value);
  ASSERT_TRUE(sample) << sample.error().message();
  EXPECT_EQ(sample->label, "é");
}

}  // namespace
}  // namespace vyk::json
