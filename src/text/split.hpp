// Trimming and splitting text. Callers name the white space they mean: the
// /proc and tool-output readers split on ASCII white space, while stored
// files, chat lines and the GPU readers' values trim Unicode's. Pure,
// thread-safe.
#pragma once

#include <string_view>
#include <vector>

namespace vyk::text {

enum class Space {
  ascii,    // space, tab, CR, LF, VT, FF
  unicode,  // the White_Space property; bytes that are not UTF-8 are not space
};

std::string_view trim(std::string_view text, Space space);

// Lines split at LF (a CR before the LF dropped), each trimmed of ASCII white
// space; empty lines are left out.
std::vector<std::string_view> non_empty_lines(std::string_view text);

// The tokens between runs of ASCII white space, in order.
std::vector<std::string_view> space_separated_tokens(std::string_view text);

// Splits at every `separator`; n separators give n + 1 parts.
std::vector<std::string_view> split(std::string_view text, char separator);

// Whether `part` occurs in `text`.
inline bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace vyk::text
