// ASCII case folding: letters A-Z and a-z only, every other byte as it is.
// Pure, thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace vyk::text {

std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);

}  // namespace vyk::text
