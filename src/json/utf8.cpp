/*
 * Checks, repairs and encodes UTF-8 text for the JSON layer. Validation and repair both walk the
 * text with utf8_sequence_length, which takes the length from text::decode_utf8, where 0 means a
 * bad sequence. Validation first skips ASCII eight bytes at a time. to_valid_utf8 validates before
 * it copies, so well-formed input costs one check and one copy. append_utf8 goes the other way and
 * encodes a single code point.
 */
#include "json/utf8.hpp"

#include <cstdint>
#include <cstring>

#include "text/utf8.hpp"

namespace vyk::json {

std::size_t utf8_sequence_length(std::string_view text, std::size_t pos) {
  return text::decode_utf8(text, pos).length;
}

namespace {

// True when the eight bytes from `pos` on are all ASCII.
bool eight_ascii_bytes_at(std::string_view text, std::size_t pos) {
  // Refuses a window that would run past the end, so the last few bytes go through the
  // byte-at-a-time path.
  if (pos + 8 > text.size()) return false;
  std::uint64_t word = 0;
  // Copying into a word avoids an unaligned read; byte order does not matter because the mask
  // tests the high bit of every byte.
  std::memcpy(&word, text.data() + pos, 8);
  return (word & 0x8080808080808080ULL) == 0;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Runs of ASCII are the common case: eight bytes at a time.
    if (eight_ascii_bytes_at(text, pos)) {
      pos += 8;
      continue;
    }
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    std::size_t length = utf8_sequence_length(text, pos);
    // A single bad byte anywhere makes the whole text invalid.
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

std::string to_valid_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t length = utf8_sequence_length(text, pos);
    if (length == 0) {
      // Only one byte is replaced and skipped, so decoding resynchronises on the next byte:
      // "a\xFFb" becomes "a", U+FFFD, "b".
      out += "\xEF\xBF\xBD";
      ++pos;
    } else {
      out.append(text.substr(pos, length));
      pos += length;
    }
  }
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  // Each branch takes six payload bits per continuation byte: 0xE9 is below 0x800, so it gives
  // 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace vyk::json
