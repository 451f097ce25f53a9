// HTTP status codes as the program writes them in its texts: the three-digit
// code, one blank and the registered reason phrase. The phrase always comes
// from our own table, never from the server. Pure, thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vyk::orvan {

// The registered reason phrase, or "<unknown status code>".
std::string_view reason_phrase(std::uint16_t status);

// "404 Not Found", "599 <unknown status code>".
std::string status_text(std::uint16_t status);

// True for 200 to 299.
constexpr bool is_success(std::uint16_t status) {
  return status >= 200 && status <= 299;
}

}  // namespace vyk::orvan
