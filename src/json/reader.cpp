/*
 * Implements the strict JSON pull reader declared in json/reader.hpp, a cursor `pos_` over the
 * text that each read call moves forward. Every fault throws a `ReadFailure` holding a reason and
 * a byte offset, and `ReadError` turns that offset into a line and column. String scanning checks
 * eight bytes at a time for bytes that need attention, then works byte by byte on escapes and
 * UTF-8 sequences. Numbers are read as an unsigned integer, a negative integer or a double, in
 * that order of preference. Objects and arrays keep one "first member" bit per nesting level,
 * which is how commas are checked.
 */
#include "json/reader.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "json/utf8.hpp"
#include "json/writer.hpp"

namespace vyk::json {
namespace {

// Only the four JSON white space bytes are skipped; any other byte, such as a form feed, is left
// for `peek` to return and then fails as an unexpected value.
bool is_space(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Gives -1 for a byte that is not a hex digit, which `read_hex4` reports as "invalid escape".
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether a number that from_chars could not hold is too small (it reads as
// zero) rather than too large: the position of its leading digit relative to
// the decimal point, plus its exponent, is negative.
bool underflows(std::string_view number) {
  // The sign does not affect the magnitude, so it is dropped. Examples: "123e-500" gives 3 +
  // (-500) <= 0, an underflow; "1e400" gives 1 + 400 > 0, an overflow; "0.0001e-400" gives -400 -
  // 3 <= 0, an underflow.
  if (!number.empty() && number.front() == '-') number.remove_prefix(1);
  long long exponent = 0;
  if (auto e = number.find_first_of("eE"); e != std::string_view::npos) {
    std::string_view digits = number.substr(e + 1);
    bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
    long long magnitude = 0;
    // The clamp at one billion keeps the running `long long` from overflowing on an exponent with
    // very many digits, and it is still far beyond any double's range.
    for (char c : digits) magnitude = std::min<long long>(magnitude * 10 + (c - '0'), 1'000'000'000LL);
    exponent = negative ? -magnitude : magnitude;
    number = number.substr(0, e);
  }
  auto point = number.find('.');
  std::string_view whole = number.substr(0, point);
  // The grammar forbids leading zeros, so the whole part is "0" only when the number is below one.
  // In that case the zeros after the point decide the scale instead.
  if (whole != "0") return exponent + static_cast<long long>(whole.size()) <= 0;
  long long leading_zeros = 0;
  if (point != std::string_view::npos) {
    for (char c : number.substr(point + 1)) {
      if (c != '0') break;
      ++leading_zeros;
    }
  }
  return exponent - leading_zeros <= 0;
}

// A byte a string holds as it is: printable ASCII other than the quote and
// the backslash.
bool is_plain_string_byte(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

// The position of the first byte from `pos` on that is not plain, or an
// earlier one (fewer than eight bytes left in the text; on a big-endian
// machine, the start of the eight bytes holding it) where a byte-by-byte
// look goes on. Looks at eight bytes at a time: strings and keys are mostly
// plain.
std::size_t skip_plain_words(std::string_view text, std::size_t pos) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  // Only full eight-byte windows are tested; the last few bytes of the text are left to the byte
  // loop in `read_string`.
  while (pos + 8 <= text.size()) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + pos, 8);
    // The xor turns every quote byte into zero, so the zero-byte test below finds quotes. The next
    // line does the same for backslashes.
    const std::uint64_t quotes = word ^ (kOnes * '"');
    const std::uint64_t backslashes = word ^ (kOnes * '\\');
    // A byte's high bit is set in `flags` when it is a quote or a backslash
    // (a zero byte after the xor), below 0x20 (the subtraction borrows) or
    // 0x80 and above. A borrow may flag a plain byte too, but only one after
    // a byte that is not plain, so the first flagged byte is the first one
    // that is not plain.
    const std::uint64_t flags =
        (((quotes - kOnes) & ~quotes) | ((backslashes - kOnes) & ~backslashes) | (word - kOnes * 0x20) | word) &
        kHighBits;
    if (flags != 0) {
      if constexpr (std::endian::native == std::endian::little) {
        // On little-endian machines the lowest set flag bit belongs to the earliest byte; for
        // example, bit 23 gives byte index 2.
        return pos + static_cast<std::size_t>(std::countr_zero(flags)) / 8;
      } else {
        // Here the earliest byte is not the lowest bit, so the word's start is returned and the
        // byte loop finds the exact byte.
        return pos;
      }
    }
    pos += 8;
  }
  return pos;
}

}  // namespace

TextPosition position_at(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  TextPosition position{1, 0};
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++position.line;
      line_start = i + 1;
    }
  }
  position.column = offset - line_start;
  return position;
}

std::string describe_error(std::string_view text, const ReadFailure& failure) {
  auto position = position_at(text, failure.offset);
  return failure.reason + " at line " + std::to_string(position.line) + " column " + std::to_string(position.column);
}

ReadError::ReadError(std::string_view text, const ReadFailure& failure)
    : message_(describe_error(text, failure)), reason_(failure.reason) {}

std::string describe_value_kind(const Number& number) {
  switch (number.kind) {
    case Number::Kind::unsigned_integer: return "integer `" + std::to_string(number.u) + "`";
    case Number::Kind::signed_integer: return "integer `" + std::to_string(number.i) + "`";
    case Number::Kind::floating: break;
  }
  std::string out = "floating point `";
  append_f64(out, number.d);
  return out + "`";
}

// Callers often step `pos_` past the offending byte first, so the reported offset points just
// after it.
void Reader::fail(std::string reason) const {
  throw ReadFailure{std::move(reason), pos_};
}

void Reader::fail_at(std::string reason, std::size_t offset) {
  throw ReadFailure{std::move(reason), offset};
}

// The offset is the end of the text, so the position always names the last line.
void Reader::fail_unexpected_end(const char* what) const {
  throw ReadFailure{std::string("EOF while parsing ") + what, text_.size()};
}

// Moves `pos_` past white space as a side effect. A NUL byte inside the text also returns '\0',
// the same value as the end.
char Reader::peek() {
  while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
  return pos_ < text_.size() ? text_[pos_] : '\0';
}

// On a wrong byte, `pos_` moves past it before failing. For example, "nulx" fails at offset 4,
// while "tru" at the end fails as "EOF while parsing a value".
void Reader::expect_literal(std::string_view literal) {
  // The first byte has been checked by the caller.
  for (char expected : literal) {
    if (pos_ >= text_.size()) fail_unexpected_end("a value");
    if (text_[pos_] != expected) {
      ++pos_;
      fail("expected ident");
    }
    ++pos_;
  }
}

void Reader::read_null() {
  if (peek() != 'n') fail("expected null");
  expect_literal("null");
}

bool Reader::read_bool() {
  char c = peek();
  if (c == 't') {
    expect_literal("true");
    return true;
  }
  if (c == 'f') {
    expect_literal("false");
    return false;
  }
  fail("expected a boolean");
}

// Reads four hex digits, most significant first; "00e9" gives 0xE9, which is 233.
unsigned Reader::read_hex4() {
  unsigned value = 0;
  for (int k = 0; k < 4; ++k) {
    if (pos_ >= text_.size()) fail_unexpected_end("a string");
    int digit = hex_value(text_[pos_]);
    ++pos_;
    if (digit < 0) fail("invalid escape");
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return value;
}

void Reader::read_escape(std::string& out) {
  // pos_ is just past the backslash.
  if (pos_ >= text_.size()) fail_unexpected_end("a string");
  char c = text_[pos_++];
  switch (c) {
    case '"': out.push_back('"'); return;
    case '\\': out.push_back('\\'); return;
    case '/': out.push_back('/'); return;
    case 'b': out.push_back('\b'); return;
    case 'f': out.push_back('\f'); return;
    case 'n': out.push_back('\n'); return;
    case 'r': out.push_back('\r'); return;
    case 't': out.push_back('\t'); return;
    case 'u': break;
    default: fail("invalid escape");
  }
  unsigned unit = read_hex4();
  if (unit >= 0xDC00 && unit <= 0xDFFF) fail("lone trailing surrogate in hex escape");
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    if (pos_ >= text_.size()) fail_unexpected_end("a string");
    if (text_.substr(pos_, 2) != "\\u") fail("unexpected end of hex escape");
    pos_ += 2;
    unsigned low = read_hex4();
    if (low < 0xDC00 || low > 0xDFFF) fail("lone leading surrogate in hex escape");
    char32_t code_point = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    append_utf8(out, code_point);
    return;
  }
  append_utf8(out, unit);
}

// Runs of bytes between escapes are copied in one piece, starting at `start`. Validated UTF-8
// sequences stay inside the run and are copied as they are; only escapes are decoded separately.
void Reader::read_string(std::string& out) {
  if (peek() != '"') fail("expected a string");
  out.clear();
  ++pos_;
  std::size_t start = pos_;
  const std::size_t size = text_.size();
  while (true) {
    pos_ = skip_plain_words(text_, pos_);
    while (pos_ < size && is_plain_string_byte(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    if (pos_ >= size) fail_unexpected_end("a string");
    auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      out.append(text_.data() + start, pos_ - start);
      ++pos_;
      return;
    }
    if (c == '\\') {
      out.append(text_.data() + start, pos_ - start);
      ++pos_;
      read_escape(out);
      start = pos_;
      continue;
    }
    if (c < 0x20) {
      ++pos_;
      fail("control character (\\u0000-\\u001F) found while parsing a string");
    }
    // 0x80 and above: one UTF-8 sequence.
    std::size_t length = utf8_sequence_length(text_, pos_);
    if (length == 0) {
      ++pos_;
      fail("invalid unicode code point");
    }
    pos_ += length;
  }
}

Number Reader::read_number() {
  peek();
  const std::size_t start = pos_;
  const std::size_t size = text_.size();
  bool negative = false;
  if (pos_ < size && text_[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  if (pos_ >= size) fail_unexpected_end("a value");
  // A leading zero may not be followed by another digit, so "01" is an invalid number, while "0",
  // "0.5" and "0e1" are accepted.
  if (text_[pos_] == '0') {
    ++pos_;
    if (pos_ < size && is_digit(text_[pos_])) {
      ++pos_;
      fail("invalid number");
    }
  } else if (is_digit(text_[pos_])) {
    while (pos_ < size && is_digit(text_[pos_])) ++pos_;
  } else {
    ++pos_;
    fail("invalid number");
  }
  bool floating = false;
  if (pos_ < size && text_[pos_] == '.') {
    floating = true;
    ++pos_;
    if (pos_ >= size) fail_unexpected_end("a value");
    if (!is_digit(text_[pos_])) fail("invalid number");
    while (pos_ < size && is_digit(text_[pos_])) ++pos_;
  }
  if (pos_ < size && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    floating = true;
    ++pos_;
    if (pos_ < size && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ >= size) fail_unexpected_end("a value");
    if (!is_digit(text_[pos_])) fail("invalid number");
    while (pos_ < size && is_digit(text_[pos_])) ++pos_;
  }
  const char* first = text_.data() + start;
  const char* last = text_.data() + pos_;
  Number number{};
  if (!floating) {
    if (negative) {
      number.kind = Number::Kind::signed_integer;
      auto [end, error] = std::from_chars(first, last, number.i);
      if (error == std::errc() && end == last) {
        // "-0" is read as unsigned zero, so the signed kind only ever holds values below zero.
        if (number.i == 0) {
          number.kind = Number::Kind::unsigned_integer;
          number.u = 0;
        }
        return number;
      }
    } else {
      number.kind = Number::Kind::unsigned_integer;
      auto [end, error] = std::from_chars(first, last, number.u);
      // An integer too large for 64 bits, such as 2^64, falls through and is read as a
      // floating-point number instead.
      if (error == std::errc() && end == last) return number;
    }
  }
  number.kind = Number::Kind::floating;
  auto [end, error] = std::from_chars(first, last, number.d);
  // `from_chars` reports both too large and too small as out of range. `underflows` tells them
  // apart, and only a too-small value is kept, as a zero with the number's sign.
  if (error == std::errc::result_out_of_range) {
    if (!underflows(std::string_view(first, static_cast<std::size_t>(last - first)))) {
      fail("number out of range");
    }
    number.d = negative ? -0.0 : 0.0;
  } else if (error != std::errc() || end != last) {
    fail("invalid number");
  }
  return number;
}

// The depth limit bounds recursion in `skip_value` and `read_value`. Setting the flag lets the
// container's first member go without a comma.
void Reader::enter() {
  if (depth_ >= kMaxDepth) fail("recursion limit exceeded");
  first_[static_cast<std::size_t>(depth_++)] = true;
}

void Reader::begin_object() {
  if (peek() != '{') fail("expected an object");
  ++pos_;
  enter();
}

bool Reader::next_key(std::string& key) {
  if (!next_item('}', "an object")) return false;
  char c = peek();
  if (c != '"') {
    ++pos_;
    fail("key must be a string");
  }
  read_string(key);
  c = peek();
  if (c == '\0') fail_unexpected_end("an object");
  if (c != ':') {
    ++pos_;
    fail("expected `:`");
  }
  ++pos_;
  return true;
}

void Reader::begin_array() {
  if (peek() != '[') fail("expected an array");
  ++pos_;
  enter();
}

bool Reader::next_element() {
  return next_item(']', "a list");
}

// For example, "[1,]" fails with "trailing comma" and "[1 2]" fails with "expected `,` or `]`". A
// leading comma, as in "[,1]", passes here and then fails as "expected value".
bool Reader::next_item(char close, const char* container) {
  char c = peek();
  if (c == '\0') fail_unexpected_end(container);
  if (c == close) {
    ++pos_;
    --depth_;
    return false;
  }
  const auto open = static_cast<std::size_t>(depth_ - 1);
  if (first_[open]) {
    first_[open] = false;
    return true;
  }
  if (c != ',') {
    ++pos_;
    fail(std::string("expected `,` or `") + close + "`");
  }
  ++pos_;
  c = peek();
  if (c == '\0') fail_unexpected_end(container);
  if (c == close) {
    ++pos_;
    fail("trailing comma");
  }
  return true;
}

// The same scratch string is reused for keys and string values whose content is thrown away.
void Reader::skip_value() {
  std::string scratch;
  switch (peek()) {
    case '\0': fail_unexpected_end("a value");
    case 'n': read_null(); return;
    case 't':
    case 'f': read_bool(); return;
    case '"': read_string(scratch); return;
    case '{':
      begin_object();
      while (next_key(scratch)) skip_value();
      return;
    case '[':
      begin_array();
      while (next_element()) skip_value();
      return;
    default:
      if (text_[pos_] == '-' || is_digit(text_[pos_])) {
        read_number();
        return;
      }
      ++pos_;
      fail("expected value");
  }
}

Value Reader::read_value() {
  switch (peek()) {
    case '\0': fail_unexpected_end("a value");
    case 'n': read_null(); return Value();
    case 't':
    case 'f': return Value(read_bool());
    case '"': {
      std::string text;
      read_string(text);
      return Value(std::move(text));
    }
    case '{': {
      Object object;
      std::string key;
      begin_object();
      while (next_key(key)) object.insert_or_assign(key, read_value());
      return Value(std::move(object));
    }
    case '[': {
      Array array;
      begin_array();
      while (next_element()) array.push_back(read_value());
      return Value(std::move(array));
    }
    default:
      if (text_[pos_] == '-' || is_digit(text_[pos_])) {
        Number number = read_number();
        switch (number.kind) {
          case Number::Kind::unsigned_integer: return Value(number.u);
          case Number::Kind::signed_integer: return Value(number.i);
          case Number::Kind::floating: return Value(number.d);
        }
      }
      ++pos_;
      fail("expected value");
  }
}

// Consumes the value it describes. For a byte that cannot start any value, `read_number` throws
// its own "invalid number" error instead of a description.
std::string Reader::describe_next_value() {
  switch (peek()) {
    case 'n': read_null(); return "null";
    case 't':
    case 'f': return read_bool() ? "boolean `true`" : "boolean `false`";
    case '"': {
      std::string text;
      read_string(text);
      std::string quoted;
      append_string(quoted, text);
      return "string " + quoted;
    }
    case '{': skip_value(); return "map";
    case '[': skip_value(); return "sequence";
    default: return describe_value_kind(read_number());
  }
}

void Reader::finish() {
  // Compare the position, not the byte: a NUL after the value is trailing text.
  peek();
  if (pos_ < text_.size()) {
    ++pos_;
    fail("trailing characters");
  }
}

}  // namespace vyk::json
