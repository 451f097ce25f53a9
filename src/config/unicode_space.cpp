/*
 * Trims Unicode white space from both ends of UTF-8 text. It decodes one code point at a time at
 * each end and tests it against the White_Space set. The helpers assume well-formed sequences, and
 * the trim stops at any sequence that does not fit.
 */
#include "config/unicode_space.hpp"

#include <cstddef>

namespace vyk::config {
namespace {

// Decodes the well-formed UTF-8 sequence of `length` bytes at text[pos].
char32_t decode(std::string_view text, std::size_t pos, std::size_t length) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  switch (length) {
    case 1: return byte(0);
    // For C2 A0: (0xC2 & 0x1F) << 6 is 0x80, and 0xA0 & 0x3F is 0x20, so the result is 0xA0, the
    // no-break space.
    case 2: return (char32_t{byte(0)} & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3: return (char32_t{byte(0)} & 0x0F) << 12 | (char32_t{byte(1)} & 0x3F) << 6 | (byte(2) & 0x3F);
    default:
      return (char32_t{byte(0)} & 0x07) << 18 | (char32_t{byte(1)} & 0x3F) << 12 | (char32_t{byte(2)} & 0x3F) << 6 |
             (byte(3) & 0x3F);
  }
}

std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  // Any other lead byte, a stray continuation byte included, is taken as a four-byte lead.
  return 4;
}

bool is_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_space(std::string_view text) {
  while (!text.empty()) {
    std::size_t length = sequence_length(static_cast<unsigned char>(text.front()));
    // A sequence longer than the remaining text stops the trim rather than reading past the end.
    if (length > text.size() || !is_unicode_space(decode(text, 0, length))) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    // Steps back over continuation bytes to the last sequence's lead byte.
    std::size_t start = text.size() - 1;
    while (start > 0 && is_continuation(text[start])) --start;
    std::size_t length = text.size() - start;
    // When the bytes from the lead to the end differ from the length the lead announces, the tail
    // is not one sequence, and the trim stops. For trailing E3 80 80 (U+3000), start steps back
    // two bytes, and a length of 3 matches the lead E3.
    if (length != sequence_length(static_cast<unsigned char>(text[start])) ||
        !is_unicode_space(decode(text, start, length))) {
      break;
    }
    text.remove_suffix(length);
  }
  return text;
}

}  // namespace vyk::config
