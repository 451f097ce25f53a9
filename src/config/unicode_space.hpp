// Trimming of Unicode white space. Pure, thread-safe.
#pragma once

#include <string_view>

namespace vyk::config {

// True for the code points of Unicode's White_Space property: U+0009-000D,
// U+0020, U+0085, U+00A0, U+1680, U+2000-200A, U+2028, U+2029, U+202F,
// U+205F and U+3000.
bool is_unicode_space(char32_t code_point);

// The text without leading and trailing Unicode white space. The text must
// be valid UTF-8.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace vyk::config
