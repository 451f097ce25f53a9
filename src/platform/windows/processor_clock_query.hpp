// The CPU-clock fallback on Windows: a PowerShell script asks WMI for each
// processor's current clock and prints one value per line. The script text
// and the parsing are pure. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"

namespace vyk::platform::windows {

// The processor-clock script and its command line (program first).
extern const std::string_view kProcessorClockScript;
std::vector<std::string> processor_clock_command();

// The query's output: whole MHz per line, 100..8000 kept, integer mean.
// Nothing when no line qualifies. Pure.
std::optional<std::uint32_t> parse_processor_clock_output(std::string_view output);

// The query's result from its run: nothing when it did not start or exited
// non-zero.
std::optional<std::uint32_t> processor_clock_query_result(const ProcessResult& run);

}  // namespace vyk::platform::windows
