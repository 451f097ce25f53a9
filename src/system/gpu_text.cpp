/*
 * Provides the text helpers that the GPU readers share. `trim` walks UTF-8 through `decode_at`,
 * which relies on `json::utf8_sequence_length` to tell well-formed sequences from stray bytes. The
 * integer parsers let only digits reach `std::from_chars`, so overflow is the only failure left at
 * that stage. `parse_double` also turns out-of-range input into infinity or a signed zero instead
 * of failing.
 */
#include "system/gpu_text.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "json/utf8.hpp"

namespace vyk::system::gpu_text {
namespace {

bool is_space(char32_t c) {
  // These are the code points `trim` removes; U+FFFF, the marker for a bad sequence, is not among
  // them.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point of the well-formed sequence at `pos` with its length, or
// {U+FFFF, 0} when there is none.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t pos) {
  // Length 0 means there is no well-formed sequence at `pos`.
  const std::size_t length = json::utf8_sequence_length(text, pos);
  if (length == 0) return {0xFFFF, 0};
  auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[pos + i])); };
  char32_t c = 0;
  switch (length) {
    case 1: c = byte(0); break;
    // The low bits of the lead byte are followed by six bits from each continuation byte: C3 A9
    // gives (0x03 << 6) | 0x29 = 0xE9.
    case 2: c = ((byte(0) & 0x1Fu) << 6) | (byte(1) & 0x3Fu); break;
    case 3: c = ((byte(0) & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu); break;
    default: c = ((byte(0) & 0x07u) << 18) | ((byte(1) & 0x3Fu) << 12) | ((byte(2) & 0x3Fu) << 6) | (byte(3) & 0x3Fu);
  }
  return {c, length};
}

}  // namespace

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto [c, length] = decode_at(text, begin);
    // Leading trimming stops at the first non-space code point or the first invalid byte.
    if (length == 0 || !is_space(c)) break;
    begin += length;
  }
  // Walk forward, remembering where the last non-space sequence ended.
  std::size_t end = begin;
  std::size_t pos = begin;
  while (pos < text.size()) {
    auto [c, length] = decode_at(text, pos);
    // An invalid byte moves forward by one byte and counts as content, so trailing invalid bytes
    // are kept.
    if (length == 0) {
      pos += 1;
      end = pos;
      continue;
    }
    pos += length;
    if (!is_space(c)) end = pos;
  }
  return text.substr(begin, end - begin);
}

std::string ascii_upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    // With '|' as the separator, "a||b" gives "a", "", "b", and "" gives one empty part.
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    // "-", spaces, and the forms `from_chars` would read only partly are refused here; after this
    // check `from_chars` fails only on overflow, e.g. "18446744073709551616".
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  auto value = parse_u64(text);
  // Values above the u32 range are refused, not clamped.
  if (!value || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

std::optional<double> parse_double(std::string_view text) {
  // from_chars takes no leading "+"; a second sign after it is still refused.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    // "+-1" is refused here, while "-1" goes on to `from_chars`, which reads the minus itself.
    if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing text such as "1.5x" is refused even when the number part is out of range.
  if (end != text.data() + text.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    // Beyond the double range: infinite, or zero for a vanishing magnitude.
    const bool negative = text.starts_with('-');
    // A negative exponent marks underflow: "1e-400" gives 0.0, "-1e-400" gives -0.0, and "1e400"
    // gives infinity.
    const bool vanishing = text.find("e-") != std::string_view::npos || text.find("E-") != std::string_view::npos;
    if (vanishing) return negative ? -0.0 : 0.0;
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (error != std::errc()) return std::nullopt;
  return value;
}

std::uint32_t saturating_u32(double value) {
  // 3.9 gives 3, -2 gives 0, and 5e9 gives 4294967295.
  if (std::isnan(value) || value <= 0) return 0;
  if (value >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

}  // namespace vyk::system::gpu_text
