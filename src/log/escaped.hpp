// Texts from outside the program (paths, the web service's replies, the
// update manifest, a library's messages) as they may appear inside a log
// line: every control character is written as an escape, so such a text can
// neither end the line nor colour or move the terminal's output, and so
// cannot forge a line of its own. The logger applies it to every argument.
#pragma once

#include <string>
#include <string_view>

namespace vyk::log {

// Line feed, carriage return and tab become "\n", "\r" and "\t"; any other
// C0 control character, DEL and the C1 controls (U+0080 to U+009F) become
// "\x{hex}" ("\x{1b}" for ESC); the line and paragraph separators U+2028
// and U+2029 become "\x{2028}" and "\x{2029}". Everything else, invalid
// UTF-8 included, is kept as it is. Pure, thread-safe.
std::string escaped(std::string_view text);

}  // namespace vyk::log
