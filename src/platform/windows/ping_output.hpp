// The reply time in the output of the Windows ping tool. Pure and
// thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vyk::platform::windows {

// The first token "time=NNms" (whole number, "+" allowed) or "time<NNms"
// (gives 0).
std::optional<std::uint32_t> parse_windows_ping_output(std::string_view output);

}  // namespace vyk::platform::windows
