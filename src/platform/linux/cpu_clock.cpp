#include "platform/linux/cpu_clock.hpp"

#include <cmath>
#include <vector>

#include "platform/linux/cpu.hpp"
#include "system/info_parse.hpp"

namespace vyk::platform {

std::optional<std::uint32_t> parse_cpuinfo_clock(std::string_view cpuinfo) {
  std::uint64_t sum = 0;
  std::uint64_t count = 0;
  for (std::string_view line : system::non_empty_lines(cpuinfo)) {
    auto colon = line.find(':');
    if (colon == std::string_view::npos || system::trim_space(line.substr(0, colon)) != "cpu MHz") continue;
    auto mhz = system::parse_f64(system::trim_space(line.substr(colon + 1)));
    if (!mhz || !std::isfinite(*mhz)) continue;
    const std::uint32_t whole = system::saturate_u32(*mhz);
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
