// Small text helpers shared by the rig readers: line splitting, trimming,
// ASCII case folding and strict number reading that never depends on the
// process locale. Pure and thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vyk::system {

// Lines split at LF, a CR before the LF dropped, each trimmed of white
// space; empty lines are left out.
std::vector<std::string_view> non_empty_lines(std::string_view text);

// The tokens between runs of that white space, in order.
std::vector<std::string_view> space_separated_tokens(std::string_view text);

// Trims ASCII white space (space, tab, CR, LF, VT, FF) at both ends.
std::string_view trim_space(std::string_view text);

// Lower-cases ASCII letters only; every other byte stays as it is.
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);

// An unsigned decimal with one optional leading "+", digits only, no
// overflow. "", "+", "-0" and "++1" do not read.
std::optional<std::uint32_t> parse_u32_plus(std::string_view text);
std::optional<std::uint64_t> parse_u64_plus(std::string_view text);

// A decimal floating-point number filling the whole text (one optional
// leading "+"). Locale independent.
std::optional<double> parse_f64(std::string_view text);

// Converts to u32 by truncating toward zero: NaN and values below 0 give 0,
// values above 4294967295 give 4294967295.
std::uint32_t saturate_u32(double value);

// "Some(47.3)" / "None" for log lines, the number written shortest with at
// least ".0".
std::string debug_optional(std::optional<double> value);

}  // namespace vyk::system
