// The binary units that telemetry readings are reported in.
#pragma once

#include <cstdint>

namespace vyk::system {

inline constexpr std::uint64_t kMebibyte = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kGibibyte = std::uint64_t{1} << 30;

}  // namespace vyk::system
