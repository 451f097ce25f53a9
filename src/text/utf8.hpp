// The one UTF-8 decoder: well-formed sequences (no overlong forms, no
// surrogates, nothing above U+10FFFF), the extent of an ill-formed one, and
// Unicode white space. Pure, thread-safe.
#pragma once

#include <cstddef>
#include <string_view>

namespace vyk::text {

struct Decoded {
  char32_t code_point = 0;
  std::size_t length = 0;  // 0: no well-formed sequence starts here
};

// The well-formed sequence starting at text[pos] (pos < text.size()).
Decoded decode_utf8(std::string_view text, std::size_t pos);

// Where no well-formed sequence starts at text[pos]: the length of its
// maximal ill-formed subpart (a sequence that starts well and breaks off
// counts as one), at least 1.
std::size_t ill_formed_length(std::string_view text, std::size_t pos);

// Unicode's White_Space property: U+0009-000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000-200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool is_unicode_space(char32_t code_point);

}  // namespace vyk::text
