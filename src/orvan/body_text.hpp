// Reply bodies as text. Pure, thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vyk::orvan {

// The charset parameter of a Content-Type value, lower-cased, or empty text.
std::string charset_of(std::string_view content_type);

// The body decoded by the character set its Content-Type declares (UTF-8
// when it declares none or one the system does not know), each invalid
// sequence replaced by U+FFFD.
std::string decode_body_text(std::string_view body, std::string_view content_type);

// The first `count` Unicode code points of valid UTF-8 text (all of it when
// it is shorter).
std::string first_code_points(std::string_view text, std::size_t count);

// How much of a reply's text an error message quotes.
inline constexpr std::size_t kQuotedReplyCodePoints = 1000;

// A reply text as an error message quotes it: whole when it holds at most
// kQuotedReplyCodePoints code points, else that many followed by "…".
std::string quoted_reply(std::string_view text);

}  // namespace vyk::orvan
