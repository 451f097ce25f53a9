// The record mapping's parts that are not templates: reading one generic
// value, and the error texts of json/record.hpp.
#include "json/record.hpp"

namespace vyk::json {

// The generic value goes through `from_json`, so only white space may follow it, and a failure
// carries its line and column.
Result<Value, ReadError> parse(std::string_view text) {
  return from_json<Value>(text);
}

// Reading the value it names moves the reader past that value. If that value is itself malformed,
// its own read error is thrown instead of the type error.
void fail_invalid_type(Reader& reader, std::string_view expected) {
  std::string found = reader.describe_next_value();
  reader.fail("invalid type: " + found + ", expected " + std::string(expected));
}

void fail_number_type(Reader& reader, const Number& number, std::string_view expected) {
  reader.fail("invalid type: " + describe_value_kind(number) + ", expected " + std::string(expected));
}

void fail_number_value(Reader& reader, const Number& number, std::string_view expected) {
  reader.fail("invalid value: " + describe_value_kind(number) + ", expected " + std::string(expected));
}

// With names a and b the list reads "`a`, `b`". A count of zero leaves the list empty after
// "expected one of ".
void fail_unknown_variant(Reader& reader, std::string_view text, const std::string_view* names, std::size_t count) {
  std::string variants;
  for (std::size_t i = 0; i < count; ++i) {
    variants += variants.empty() ? "`" : ", `";
    variants += names[i];
    variants += "`";
  }
  reader.fail("unknown variant `" + std::string(text) + "`, expected one of " + variants);
}

void fail_duplicate_field(Reader& reader, std::string_view key) {
  reader.fail("duplicate field `" + std::string(key) + "`");
}

void fail_missing_field(Reader& reader, std::string_view key) {
  reader.fail("missing field `" + std::string(key) + "`");
}

// Only a field count of one takes the singular: a count of 3 for struct P with 2 fields gives
// "invalid length 3, expected struct P with 2 elements".
void fail_invalid_length(Reader& reader, std::size_t count, std::string_view name, std::size_t fields) {
  reader.fail("invalid length " + std::to_string(count) + ", expected struct " + std::string(name) + " with " +
              std::to_string(fields) + (fields == 1 ? " element" : " elements"));
}

// Goes through `fail_invalid_type`, so the offending value is read and the error's offset falls
// after it.
void fail_not_a_struct(Reader& reader, std::string_view name) {
  fail_invalid_type(reader, "struct " + std::string(name));
}

}  // namespace vyk::json
