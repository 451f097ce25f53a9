#include "text/utf8.hpp"

namespace vyk::text {
namespace {

// The bytes a lead byte announces (1 for a byte that cannot lead) and the
// range its second byte must fall in.
struct Lead {
  std::size_t length;
  unsigned char second_low;
  unsigned char second_high;
};

Lead lead_of(unsigned char lead) {
  if (lead < 0x80) return {1, 0, 0};
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};  // no overlong forms
  if (lead == 0xED) return {3, 0x80, 0x9F};  // no surrogates
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};  // no overlong forms
  if (lead == 0xF4) return {4, 0x80, 0x8F};  // nothing above U+10FFFF
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  return {0, 0, 0};  // a continuation byte, C0, C1 or F5-FF
}

// How many bytes from pos form the start of the sequence its lead announces.
std::size_t well_formed_prefix(std::string_view text, std::size_t pos, const Lead& lead) {
  if (lead.length <= 1) return lead.length;
  std::size_t taken = 1;
  while (taken < lead.length && pos + taken < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos + taken]);
    const unsigned char low = taken == 1 ? lead.second_low : 0x80;
    const unsigned char high = taken == 1 ? lead.second_high : 0xBF;
    if (byte < low || byte > high) break;
    ++taken;
  }
  return taken;
}

}  // namespace

Decoded decode_utf8(std::string_view text, std::size_t pos) {
  const auto first = static_cast<unsigned char>(text[pos]);
  const Lead lead = lead_of(first);
  if (lead.length == 1) return {first, 1};
  if (lead.length == 0 || well_formed_prefix(text, pos, lead) != lead.length) return {};
  char32_t code_point = first & (0x7Fu >> lead.length);
  for (std::size_t i = 1; i < lead.length; ++i) {
    code_point = (code_point << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3Fu);
  }
  return {code_point, lead.length};
}

std::size_t ill_formed_length(std::string_view text, std::size_t pos) {
  const Lead lead = lead_of(static_cast<unsigned char>(text[pos]));
  if (lead.length == 0) return 1;
  return well_formed_prefix(text, pos, lead);
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace vyk::text
