/*
 * Averages the plausible "cpu MHz" values of proc/cpuinfo into one clock for systems whose
 * processors report no clock of their own.
 */
#include "platform/linux/cpu_clock.hpp"

#include <cmath>
#include <vector>

#include "platform/linux/cpu.hpp"
#include "text/numbers.hpp"
#include "text/split.hpp"

namespace vyk::platform {

std::optional<std::uint32_t> parse_cpuinfo_clock(std::string_view cpuinfo) {
  std::uint64_t sum = 0;
  std::uint64_t count = 0;
  for (std::string_view line : text::non_empty_lines(cpuinfo)) {
    auto colon = line.find(':');
    if (colon == std::string_view::npos || text::trim(line.substr(0, colon), text::Space::ascii) != "cpu MHz") continue;
    auto mhz = text::parse_f64(text::trim(line.substr(colon + 1), text::Space::ascii));
    if (!mhz || !std::isfinite(*mhz)) continue;
    // The value saturates at the range of a 32-bit count and loses its fraction.
    const std::uint32_t whole = text::saturate_u32(*mhz);
    // For lines of 3600.5, 800.2 and 50.0, the last is dropped and the result is (3600 + 800) / 2
    // = 2200.
    if (whole < 100 || whole > 8000) continue;
    sum += whole;
    ++count;
  }
  if (count == 0) return std::nullopt;
  return static_cast<std::uint32_t>(sum / count);
}

std::optional<std::uint32_t> query_cpuinfo_clock(const std::filesystem::path& root) {
  return parse_cpuinfo_clock(read_cpu_info_text(root));
}

std::optional<std::uint32_t> read_cpu_clock_fallback_mhz() {
  return query_cpuinfo_clock("/");
}

}  // namespace vyk::platform
