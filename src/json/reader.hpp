// A pull reader over JSON text (RFC 8259, strict): one value, white space
// around it, UTF-8 validated, nesting capped. Errors carry the byte offset at
// which reading stopped; `describe_error` turns it into
// "{reason} at line {line} column {column}", and `ReadError` is the error the
// public reading functions return. Used by the record mapping and the generic
// value reader. Not thread-safe; one reader per text.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace vyk::json {

// Thrown by the reader and caught at the public reading functions.
struct ReadFailure {
  std::string reason;
  std::size_t offset;
};

struct TextPosition {
  std::size_t line;    // 1-based
  std::size_t column;  // bytes consumed on that line
};
TextPosition position_at(std::string_view text, std::size_t offset);

// "{reason} at line {line} column {column}".
std::string describe_error(std::string_view text, const ReadFailure& failure);

// Why a text could not be read: the reason, and the same with the position in
// the text at which reading stopped.
class ReadError {
 public:
  ReadError(std::string_view text, const ReadFailure& failure);

  // "{reason} at line {line} column {column}".
  const std::string& message() const { return message_; }
  // The reason alone, for example "missing field `id`".
  const std::string& reason() const { return reason_; }

 private:
  std::string message_;
  std::string reason_;
};

struct Number {
  enum class Kind { unsigned_integer, signed_integer, floating } kind;
  std::uint64_t u = 0;  // unsigned_integer
  std::int64_t i = 0;   // signed_integer (always negative)
  double d = 0;         // floating
};

// How a value looks in "invalid type" errors: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_value_kind(const Number& number);

class Reader {
 public:
  static constexpr int kMaxDepth = 128;

  explicit Reader(std::string_view text) : text_(text) {}

  // The next significant byte (white space skipped), or '\0' at the end.
  char peek();
  std::size_t offset() const { return pos_; }
  std::string_view text() const { return text_; }

  [[noreturn]] void fail(std::string reason) const;
  [[noreturn]] static void fail_at(std::string reason, std::size_t offset);

  void read_null();
  bool read_bool();
  void read_string(std::string& out);
  Number read_number();

  // Objects: begin_object consumes '{'; next_key reads the next key and its
  // colon, or consumes '}' and returns false.
  void begin_object();
  bool next_key(std::string& key);
  // Arrays: begin_array consumes '['; next_element returns false after ']'.
  void begin_array();
  bool next_element();

  void skip_value();
  Value read_value();
  // Reads one value and tells what it is, for "invalid type" errors.
  std::string describe_next_value();
  // Only white space may follow the value.
  void finish();

 private:
  void expect_literal(std::string_view literal);
  void read_escape(std::string& out);
  unsigned read_hex4();
  void enter();
  // Moves to the next member of the innermost open container, which `close`
  // ends: past its separating comma, or past `close` (leaving the container,
  // false). `container` names it in errors ("an object", "a list").
  bool next_item(char close, const char* container);
  [[noreturn]] void fail_unexpected_end(const char* what) const;

  std::string_view text_;
  std::size_t pos_ = 0;
  // One entry per open container, the innermost at depth_ - 1: true until
  // its first member has been read.
  std::bitset<kMaxDepth> first_;
  int depth_ = 0;
};

}  // namespace vyk::json
