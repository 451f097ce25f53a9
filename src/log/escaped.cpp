/*
 * Makes a text fit on one log line by turning control characters into visible escapes, byte by
 * byte, and copying every other byte unchanged.
 */
#include "log/escaped.hpp"

#include <fmt/format.h>

namespace vyk::log {

std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Past the end, next and third read as 0, which matches no multi-byte case, so a sequence cut
    // off at the end is copied as it is.
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    const auto third = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0;
    if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      // fmt's doubled braces give literal braces: ESC (0x1b) becomes "\x{1b}".
      out += fmt::format("\\x{{{:x}}}", byte);
    } else if (byte == 0xc2 && next >= 0x80 && next <= 0x9f) {
      // A C1 control is encoded as C2 80 to C2 9F, and its second byte equals the code point: C2
      // 85 gives "\x{85}".
      out += fmt::format("\\x{{{:x}}}", next);
      ++i;
    } else if (byte == 0xe2 && next == 0x80 && (third == 0xa8 || third == 0xa9)) {
      out += third == 0xa8 ? "\\x{2028}" : "\\x{2029}";
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace vyk::log
