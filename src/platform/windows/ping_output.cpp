/*
 * Makes the output valid UTF-8, then scans its whitespace-separated tokens for the first reply
 * time.
 */
#include "platform/windows/ping_output.hpp"

#include <string>

#include "json/utf8.hpp"
#include "text/numbers.hpp"
#include "text/split.hpp"

namespace vyk::platform::windows {

std::optional<std::uint32_t> parse_windows_ping_output(std::string_view output) {
  const std::string text = json::to_valid_utf8(output);
  for (std::string_view token : text::space_separated_tokens(text)) {
    // The length of at least 7 keeps substr(5, size - 7) in range: "time=12ms" yields "12".
    if (token.size() < 7 || !token.ends_with("ms")) continue;
    if (token.starts_with("time<")) return 0u;
    if (!token.starts_with("time=")) continue;
    if (auto ms = text::parse_u32(token.substr(5, token.size() - 7))) return ms;
  }
  return std::nullopt;
}

}  // namespace vyk::platform::windows
