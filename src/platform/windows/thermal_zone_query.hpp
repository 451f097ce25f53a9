// The CPU temperature query on Windows: a PowerShell script reads the ACPI
// thermal zones through WMI and prints one temperature per line. The script
// text and the reading of its output are pure; the CPU temperature logic
// picks the hottest plausible zone from the values. Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"

namespace vyk::platform::windows {

// The thermal-zone script and its command line (program first).
extern const std::string_view kThermalZoneScript;
std::vector<std::string> thermal_zone_command();

// The query's run as the platform's thermal-zone list: nothing (a DEBUG line
// when it exited non-zero) when it gave no output to read, else one value
// per non-empty line, NaN for a line that is not a number (it still counts
// as a line, but never as a temperature). Pure apart from the log line.
std::optional<std::vector<double>> thermal_zone_values(const ProcessResult& run);

}  // namespace vyk::platform::windows
