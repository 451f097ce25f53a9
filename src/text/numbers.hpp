// Strict number reading and the number forms of log lines, the same in every
// locale. Pure, thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vyk::text {

// An unsigned decimal: one optional leading "+", then digits only, no
// overflow. "", "+", "-0" and "++1" do not read.
std::optional<std::uint32_t> parse_u32(std::string_view text);
std::optional<std::uint64_t> parse_u64(std::string_view text);

// Hexadecimal digits only (either case, no prefix, no sign), 1 to 8 of them.
std::optional<std::uint32_t> parse_hex_u32(std::string_view digits);

// A decimal floating-point number filling the whole text (one optional
// sign; "inf" and "nan" read). A magnitude beyond the double range reads as
// infinity ("1e400"), one below it as zero ("1e-400"), each with its sign.
std::optional<double> parse_f64(std::string_view text);

// Truncated toward zero: NaN and values below 0 give 0, values above
// 4294967295 give 4294967295.
std::uint32_t saturate_u32(double value);

// "Some(47.3)" / "None" for log lines, the number written shortest with at
// least ".0".
std::string debug_optional(std::optional<double> value);

}  // namespace vyk::text
