/*
 * Builds the WMI processor-clock query and averages its per-processor MHz lines, discarding any
 * value outside 100 to 8000. A failed run gives nothing.
 */
#include "platform/windows/processor_clock_query.hpp"

#include "json/utf8.hpp"
#include "text/numbers.hpp"
#include "text/split.hpp"

namespace vyk::platform::windows {
namespace {

bool plausible_clock(std::uint32_t mhz) {
  return mhz >= 100 && mhz <= 8000;
}

}  // namespace

// The catch exits with 1, so a failed WMI call shows as a non-zero exit, which
// processor_clock_query_result turns into nothing.
const std::string_view kProcessorClockScript =
    "\n"
    "        try {\n"
    "          $c = Get-CimInstance -Class Win32_Processor -ErrorAction Stop\n"
    "          foreach ($p in $c) { $p.CurrentClockSpeed }\n"
    "        } catch {\n"
    "          exit 1\n"
    "        }\n"
    "    ";

std::vector<std::string> processor_clock_command() {
  return {"powershell.exe",   "-NoLogo", "-NoProfile", "-NonInteractive",
          "-ExecutionPolicy", "Bypass",  "-Command",   std::string(kProcessorClockScript)};
}

std::optional<std::uint32_t> parse_processor_clock_output(std::string_view output) {
  const std::string text = json::to_valid_utf8(output);
  std::uint64_t sum = 0;
  std::uint64_t count = 0;
  for (std::string_view line : text::non_empty_lines(text)) {
    auto mhz = text::parse_u32(line);
    if (!mhz || !plausible_clock(*mhz)) continue;
    sum += *mhz;
    ++count;
  }
  if (count == 0) return std::nullopt;
  return static_cast<std::uint32_t>(sum / count);
}

std::optional<std::uint32_t> processor_clock_query_result(const ProcessResult& run) {
  if (!run.succeeded()) return std::nullopt;
  return parse_processor_clock_output(run.output);
}

}  // namespace vyk::platform::windows
