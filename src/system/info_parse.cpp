/*
 * Provides the locale-independent text helpers the rig readers share. Line and token splitting
 * rely on the same six-byte ASCII white-space test. The integer parsers share one template that
 * strips a single plus and lets only digits reach `std::from_chars`. `parse_f64` keeps the
 * single-plus rule but leaves all other forms to `from_chars`.
 */
#include "system/info_parse.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace vyk::system {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view strip_plus(std::string_view text) {
  // Only one plus is removed, so "++1" leaves "+1", which the digit check then refuses.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  return text;
}

template <typename T>
std::optional<T> parse_unsigned_plus(std::string_view text) {
  text = strip_plus(text);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    // This check refuses "-0" and "+"-only text before `from_chars` runs.
    if (c < '0' || c > '9') return std::nullopt;
  }
  T value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Here only overflow can fail, e.g. "4294967296" for u32.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::vector<std::string_view> non_empty_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The CR before an LF is removed by this trim because '\r' counts as space: "a\r\n\r\n b"
    // gives "a" and "b".
    line = trim_space(line);
    if (!line.empty()) lines.push_back(line);
    // A last line without an LF is still kept; a trailing LF leaves the text empty and ends the
    // loop.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::vector<std::string_view> space_separated_tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && is_space(text[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < text.size() && !is_space(text[pos])) ++pos;
    // Runs of spaces and trailing spaces produce no empty token.
    if (pos > start) tokens.push_back(text.substr(start, pos - start));
  }
  return tokens;
}

std::string_view trim_space(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::optional<std::uint32_t> parse_u32_plus(std::string_view text) {
  return parse_unsigned_plus<std::uint32_t>(text);
}
std::optional<std::uint64_t> parse_u64_plus(std::string_view text) {
  return parse_unsigned_plus<std::uint64_t>(text);
}

std::optional<double> parse_f64(std::string_view text) {
  const bool had_plus = !text.empty() && text.front() == '+';
  text = strip_plus(text);
  // "+-1" and "++1" are refused, "-1" is read, and a lone "+" becomes empty and is refused.
  if (text.empty() || (had_plus && (text.front() == '+' || text.front() == '-'))) return std::nullopt;
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Out-of-range text such as "1e400" is refused here, since `from_chars` reports it as an error.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::uint32_t saturate_u32(double value) {
  if (std::isnan(value) || value <= 0) return 0;
  if (value >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

std::string debug_optional(std::optional<double> value) {
  if (!value) return "None";
  std::string number = fmt::format("{}", *value);
  // fmt's "{}" writes the shortest form that reads back: 47.0 prints as "47" and becomes "47.0",
  // while "1e+20", "inf" and "nan" are left as they are.
  if (std::isfinite(*value) && number.find_first_of(".e") == std::string::npos) number += ".0";
  return "Some(" + number + ")";
}

}  // namespace vyk::system
