/*
 * Turns reply bodies into valid UTF-8 and shortens them for error messages. decode_body_text reads
 * the charset through charset_of and converts through the platform when the charset is not a UTF-8
 * name. Every path ends in json::to_valid_utf8. quoted_reply builds on first_code_points.
 */
#include "orvan/body_text.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

#include "json/utf8.hpp"
#include "platform/charset.hpp"
#include "text/ascii_case.hpp"
#include "text/split.hpp"

namespace vyk::orvan {
namespace {

std::string_view trim(std::string_view text) {
  return text::trim(text, text::Space::ascii);
}

bool is_utf8_name(std::string_view charset) {
  // Empty text means no charset was declared.
  return charset.empty() || charset == "utf-8" || charset == "utf8";
}

}  // namespace

std::string charset_of(std::string_view content_type) {
  std::size_t pos = 0;
  // Only text after a ';' is searched, so the media type itself is never taken for a parameter.
  // For `text/html; Charset="UTF-8"` the result is "utf-8".
  while ((pos = content_type.find(';', pos)) != std::string_view::npos) {
    ++pos;
    std::size_t end = content_type.find(';', pos);
    std::string_view parameter = trim(content_type.substr(pos, end - pos));
    std::size_t equals = parameter.find('=');
    // The first charset parameter wins; later ones are not looked at.
    if (equals != std::string_view::npos && text::ascii_lower(trim(parameter.substr(0, equals))) == "charset") {
      std::string_view value = trim(parameter.substr(equals + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      return text::ascii_lower(value);
    }
  }
  return {};
}

std::string decode_body_text(std::string_view body, std::string_view content_type) {
  std::string charset = charset_of(content_type);
  if (!is_utf8_name(charset)) {
    // A failed conversion falls through, and the raw bytes are then treated as UTF-8.
    if (auto converted = platform::convert_to_utf8(body, charset)) return json::to_valid_utf8(*converted);
  }
  return json::to_valid_utf8(body);
}

std::string first_code_points(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) {
    std::size_t length = json::utf8_sequence_length(text, pos);
    // An invalid byte (length 0) is skipped alone and counts as one code point, so the loop always
    // moves forward.
    pos += length == 0 ? 1 : length;
  }
  return std::string(text.substr(0, pos));
}

std::string quoted_reply(std::string_view text) {
  std::string head = first_code_points(text, kQuotedReplyCodePoints);
  // The ellipsis is added only when bytes were cut; it is three bytes in UTF-8.
  if (head.size() < text.size()) head += "\u2026";
  return head;
}

}  // namespace vyk::orvan
