// Small text helpers shared by the GPU readers: trimming, ASCII case and the
// number forms that tool output and sysfs files use. Pure, thread-safe, and
// independent of the process's locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vyk::system::gpu_text {

// The text without leading and trailing Unicode white space (invalid UTF-8
// bytes count as non-space).
std::string_view trim(std::string_view text);

std::string ascii_upper(std::string_view text);

// Splits at every `separator`; n separators give n + 1 parts.
std::vector<std::string_view> split(std::string_view text, char separator);

// Unsigned decimal: one optional leading "+", then one or more digits and
// nothing else; overflow is unreadable.
std::optional<std::uint64_t> parse_u64(std::string_view text);
std::optional<std::uint32_t> parse_u32(std::string_view text);

// A decimal floating-point number filling the whole text (an optional sign,
// "nan" and "inf" included), read the same in every locale.
std::optional<double> parse_double(std::string_view text);

// Clamped to 0..4294967295 and truncated toward zero; NaN gives 0.
std::uint32_t saturating_u32(double value);

}  // namespace vyk::system::gpu_text
