/*
 * Serializes JSON into a growing string, either through Writer's event calls or from a whole Value
 * through Writer::value. Every value call first runs before_value, which uses first_ (one flag per
 * open container) and after_key_ to decide whether a comma goes before the value and, in pretty
 * layout, a newline with two spaces per open level. Callers must pair begin and end calls and
 * follow each key with exactly one value. key and the end calls read first_.back(), so they need
 * an open container. append_f64 and append_string also work without a Writer.
 */
#include "json/writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "json/utf8.hpp"

namespace vyk::json {

void append_f64(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // The sign bit keeps -0.0 apart from 0.0, and the ".0" makes zero read back as a double, not an
  // integer.
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  // Whole numbers below 2^53 are common (83.0) and need no digit search.
  if (std::abs(value) < 9007199254740992.0 && value == std::trunc(value) && std::abs(value) < 1e16) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value));
    out.append(buffer, result.ptr);
    out += ".0";
    return;
  }
  // Shortest round-trip digits in scientific form: d[.ddd]e[+-]x
  char buffer[40];
  // Scientific form without a precision gives the shortest digits that round-trip: 1234.5 gives
  // "1.2345e+03".
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const char* p = buffer;
  const char* end = result.ptr;
  if (*p == '-') {
    out.push_back('-');
    ++p;
  }
  const char* e = p;
  while (*e != 'e') ++e;
  int exponent = 0;
  const char* exponent_text = e + 1;
  if (*exponent_text == '+') ++exponent_text;
  // from_chars does not accept a leading '+', so it was skipped above; for "1.2345e+03" the
  // exponent is 3.
  std::from_chars(exponent_text, end, exponent);
  char digits[24];
  int count = 0;
  for (const char* d = p; d < e; ++d) {
    // The mantissa digits without the point: "12345", count 5.
    if (*d != '.') digits[count++] = *d;
  }
  // For 1234.5, point is 3 + 1 = 4.
  const int point = exponent + 1;  // digits before the decimal point
  // A point of -4 or more means exponent >= -5, so |v| >= 1e-5; a point of 16 or less means |v| <
  // 1e16.
  if (point > -5 && point <= 16) {
    // All digits lie before the point, so zeros pad up to it: 9.007199254740992e+15 has point 16
    // and count 16, giving "9007199254740992.0".
    if (point >= count) {
      out.append(digits, static_cast<std::size_t>(count));
      out.append(static_cast<std::size_t>(point - count), '0');
      out += ".0";
    } else if (point > 0) {
      out.append(digits, static_cast<std::size_t>(point));
      out.push_back('.');
      out.append(digits + point, static_cast<std::size_t>(count - point));
    } else {
      out += "0.";
      out.append(static_cast<std::size_t>(-point), '0');
      out.append(digits, static_cast<std::size_t>(count));
    }
    return;
  }
  // Outside the range, the form is mantissa plus an unpadded exponent: "1.5e-07" from to_chars
  // becomes "1.5e-7", and 1e16 becomes "1e+16".
  out.push_back(digits[0]);
  if (count > 1) {
    out.push_back('.');
    out.append(digits + 1, static_cast<std::size_t>(count - 1));
  }
  out += exponent < 0 ? "e-" : "e+";
  char exponent_digits[8];
  auto written = std::to_chars(exponent_digits, exponent_digits + sizeof exponent_digits, std::abs(exponent));
  out.append(exponent_digits, written.ptr);
}

namespace {

// Plain bytes pile up as a pending run from run_start and are copied in one append by flush. This
// happens only when an escape or a replacement must be written, and once at the end.
void append_escaped_ascii_or_utf8(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t pos = 0;
  std::size_t run_start = 0;
  auto flush = [&] { out.append(text.data() + run_start, pos - run_start); };
  while (pos < text.size()) {
    auto c = static_cast<unsigned char>(text[pos]);
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++pos;
      continue;
    }
    if (c >= 0x80) {
      // Bytes at 0x80 or above must start a whole well-formed sequence; a valid one joins the run
      // unchanged.
      std::size_t length = utf8_sequence_length(text, pos);
      if (length != 0) {
        pos += length;
        continue;
      }
      flush();
      // A bad byte becomes U+FFFD, and the run restarts after it, so only that one byte is
      // dropped.
      out += "\xEF\xBF\xBD";
      ++pos;
      run_start = pos;
      continue;
    }
    flush();
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
    ++pos;
    run_start = pos;
  }
  flush();
}

}  // namespace

void append_string(std::string& out, std::string_view text) {
  out.push_back('"');
  append_escaped_ascii_or_utf8(out, text);
  out.push_back('"');
}

// first_.size() is the nesting depth, so each open container adds two spaces.
void Writer::newline_and_indent() {
  out_.push_back('\n');
  out_.append(first_.size() * 2, ' ');
}

void Writer::before_value() {
  // key already wrote the separator and the colon, so the value that follows adds nothing.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (first_.empty()) return;  // the top-level value
  // An array element.
  if (!first_.back()) out_.push_back(',');
  first_.back() = false;
  if (layout_ == Layout::pretty) newline_and_indent();
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void Writer::unsigned_integer(std::uint64_t value) {
  before_value();
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, result.ptr);
}

void Writer::signed_integer(std::int64_t value) {
  before_value();
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, result.ptr);
}

void Writer::f64(double value) {
  before_value();
  append_f64(out_, value);
}

void Writer::string(std::string_view text) {
  before_value();
  append_string(out_, text);
}

void Writer::begin_object() {
  before_value();
  out_.push_back('{');
  first_.push_back(true);
}

void Writer::key(std::string_view name) {
  // key does the comma and indent work itself and then sets after_key_, so the next value call
  // skips before_value's separator.
  if (!first_.back()) out_.push_back(',');
  first_.back() = false;
  if (layout_ == Layout::pretty) newline_and_indent();
  append_string(out_, name);
  out_ += layout_ == Layout::pretty ? ": " : ":";
  after_key_ = true;
}

void Writer::end_object() {
  // A flag that is still true means nothing was written, so pretty output gives "{}" with no
  // newline. Otherwise, after the pop, the closing brace is indented at the parent's depth.
  bool empty = first_.back();
  first_.pop_back();
  if (layout_ == Layout::pretty && !empty) newline_and_indent();
  out_.push_back('}');
}

void Writer::begin_array() {
  before_value();
  out_.push_back('[');
  first_.push_back(true);
}

void Writer::end_array() {
  // Same empty check as end_object, giving "[]" for an empty array.
  bool empty = first_.back();
  first_.pop_back();
  if (layout_ == Layout::pretty && !empty) newline_and_indent();
  out_.push_back(']');
}

void Writer::value(const Value& value) {
  struct Visitor {
    Writer& writer;
    void operator()(std::nullptr_t) const { writer.null(); }
    void operator()(bool b) const { writer.boolean(b); }
    void operator()(std::uint64_t n) const { writer.unsigned_integer(n); }
    void operator()(std::int64_t n) const { writer.signed_integer(n); }
    void operator()(double d) const { writer.f64(d); }
    void operator()(const std::string& s) const { writer.string(s); }
    void operator()(const Array& array) const {
      writer.begin_array();
      for (const auto& element : array) writer.value(element);
      writer.end_array();
    }
    void operator()(const Object& object) const {
      writer.begin_object();
      for (const auto& [name, member] : object) {
        writer.key(name);
        writer.value(member);
      }
      writer.end_object();
    }
  };
  // Objects are iterated in map order, which is ascending key bytes; recursion goes as deep as the
  // value nests.
  std::visit(Visitor{*this}, value.storage());
}

std::string to_text(const Value& value, Layout layout) {
  Writer writer(layout);
  writer.value(value);
  return writer.take();
}

}  // namespace vyk::json
