// JSON text output in the program's two layouts: compact (no white space at
// all) and pretty (two-space indent, ": " after keys, "[]"/"{}" for empty
// containers, no line end after the last brace). Writing never fails: text
// that is not valid UTF-8 is written with U+FFFD in place of the bad bytes,
// and non-finite numbers are written as null. Not thread-safe; one writer per
// output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"

namespace vyk::json {

enum class Layout { compact, pretty };

// The shortest decimal that reads back as the same double: positional with a
// point and at least one decimal for 1e-5 <= |v| < 1e16 and for zero, else a
// mantissa with a signed exponent ("1e+16", "1.5e-7"); "null" when not finite.
void append_f64(std::string& out, double value);
// A quoted JSON string with the program's escapes.
void append_string(std::string& out, std::string_view text);

class Writer {
 public:
  explicit Writer(Layout layout = Layout::compact) : layout_(layout) { out_.reserve(256); }

  void null();
  void boolean(bool value);
  void unsigned_integer(std::uint64_t value);
  void signed_integer(std::int64_t value);
  void f64(double value);
  void string(std::string_view text);
  void value(const Value& value);  // objects in ascending key byte order

  void begin_object();
  void key(std::string_view name);
  void end_object();
  void begin_array();
  void end_array();

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void newline_and_indent();

  Layout layout_;
  std::string out_;
  // One entry per open container: true until its first member is written.
  std::vector<bool> first_;
  bool after_key_ = false;
};

// Compact or pretty text of a generic value.
std::string to_text(const Value& value, Layout layout = Layout::compact);

}  // namespace vyk::json
