/*
 * Trims and splits text as string views into the caller's text, so that text must outlive the
 * results. ASCII trimming tests single bytes. Unicode trimming decodes UTF-8 with decode_utf8 and
 * checks is_unicode_space, and any byte that does not decode counts as text.
 */
#include "text/split.hpp"

#include "text/utf8.hpp"

namespace vyk::text {
namespace {

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trim_ascii(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  return text;
}

bool is_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u;
}

std::string_view trim_unicode(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Decoded c = decode_utf8(text, begin);
    // A length of 0 means an ill-formed byte, which ends the leading trim.
    if (c.length == 0 || !is_unicode_space(c.code_point)) break;
    begin += c.length;
  }
  // From the end: drop the last character while it is a whole, well-formed
  // space. Its lead byte is the last byte before `end` that is not a
  // continuation byte; a broken sequence counts as text and stays.
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t lead = end - 1;
    while (lead > begin && end - lead < 4 && is_continuation(text[lead])) --lead;
    const Decoded c = decode_utf8(text, lead);
    // If a valid character is followed by stray continuation bytes, its length is shorter than end
    // - lead, so the trim stops there. A lone trailing 80 decodes to length 0 and also stops it.
    if (c.length != end - lead || !is_unicode_space(c.code_point)) break;
    end = lead;
  }
  return text.substr(begin, end - begin);
}

}  // namespace

std::string_view trim(std::string_view text, Space space) {
  return space == Space::ascii ? trim_ascii(text) : trim_unicode(text);
}

std::vector<std::string_view> non_empty_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    // Trimming here also drops the CR before the LF.
    const std::string_view line = trim_ascii(text.substr(0, end));
    if (!line.empty()) lines.push_back(line);
    // When the text ends in LF, the prefix removal leaves it empty and the loop ends without
    // adding an empty line.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::vector<std::string_view> space_separated_tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && is_ascii_space(text[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < text.size() && !is_ascii_space(text[pos])) ++pos;
    // Trailing white space gives no empty final token.
    if (pos > start) tokens.push_back(text.substr(start, pos - start));
  }
  return tokens;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      // Empty text gives one empty part, and "a," gives "a" and "".
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace vyk::text
