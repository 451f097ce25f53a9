// The CPU temperature query on Windows: a PowerShell script reads the ACPI
// thermal zones through WMI and prints one temperature per line. The script
// text and the parsing are pure; the result of a run logs what it found.
// Thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"

namespace vyk::platform::windows {

// The thermal-zone script and its command line (program first).
extern const std::string_view kThermalZoneScript;
std::vector<std::string> thermal_zone_command();

// The query's output: its non-empty lines and the hottest plausible zone
// (5..120 °C) among those that read as numbers. Pure.
struct ThermalZoneOutput {
  std::size_t lines = 0;
  std::optional<double> hottest;
};
ThermalZoneOutput parse_thermal_zone_output(std::string_view output);

// The query's result from its run: nothing (silently) when it did not start,
// nothing with a DEBUG line when it exited non-zero, else the hottest
// plausible zone with a DEBUG line.
std::optional<double> thermal_zone_query_result(const ProcessResult& run);

// The query's run as the platform's thermal-zone list: nothing (a DEBUG line
// when it exited non-zero) when it gave no output to read, else one value
// per non-empty line, NaN for a line that is not a number (it still counts
// as a line, but never as a temperature). Pure apart from the log line.
std::optional<std::vector<double>> thermal_zone_values(const ProcessResult& run);

}  // namespace vyk::platform::windows
