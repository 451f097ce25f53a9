// UTF-8 checks. Pure, thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vyk::json {

// Length of the well-formed UTF-8 sequence starting at text[pos], or 0 when
// the bytes there are not one (overlong forms, surrogates and code points
// above U+10FFFF are refused).
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos);

bool is_valid_utf8(std::string_view text);

// The text with every byte that is not part of a well-formed sequence replaced
// by U+FFFD. Host names, mount points and labels on Linux are raw bytes.
std::string to_valid_utf8(std::string_view text);

// Appends the UTF-8 form of a code point (no check for surrogates).
void append_utf8(std::string& out, char32_t code_point);

}  // namespace vyk::json
