// The processor clock for systems whose processors report no clock of their
// own: the "cpu MHz" lines of /proc/cpuinfo. Thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace vyk::platform {

// The "cpu MHz" lines of a /proc/cpuinfo text, truncated to whole MHz, the
// values within 100..8000 kept, their integer mean. Nothing when no line
// qualifies. Pure.
std::optional<std::uint32_t> parse_cpuinfo_clock(std::string_view cpuinfo);

// The same for the processor information under `root`.
std::optional<std::uint32_t> query_cpuinfo_clock(const std::filesystem::path& root);

}  // namespace vyk::platform
