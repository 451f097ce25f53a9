/*
 * Runs the thermal-zone script and turns each of its lines into a value, leaving the choice of
 * zone to the caller.
 */
#include "platform/windows/thermal_zone_query.hpp"

#include <limits>

#include "json/utf8.hpp"
#include "log/logging.hpp"
#include "platform/windows/powershell.hpp"
#include "text/numbers.hpp"
#include "text/split.hpp"

namespace vyk::platform::windows {
namespace {

constexpr std::string_view kInfoLogTarget = "vyk_zelt_lib::system::info";

}  // namespace

// Each zone is converted and rounded to one decimal: a reading of 3182 gives (3182 - 2732) / 10 =
// 45. The empty catch makes a WMI failure print nothing.
const std::string_view kThermalZoneScript =
    "\n"
    "try {\n"
    "  $z = Get-WmiObject -Namespace 'root/wmi' -Class MSAcpi_ThermalZoneTemperature -ErrorAction Stop\n"
    "  $z | ForEach-Object {\n"
    "    $c = ($_.CurrentTemperature - 2732) / 10\n"
    "    [math]::Round($c, 1)\n"
    "  }\n"
    "} catch { }\n";

std::vector<std::string> thermal_zone_command() {
  return hidden_powershell_command(kThermalZoneScript);
}

std::optional<std::vector<double>> thermal_zone_values(const ProcessResult& run) {
  // A run that did not start gives nothing silently. A non-zero exit is logged at debug level
  // before giving nothing.
  if (!run.started()) return std::nullopt;
  if (!run.succeeded()) {
    log::debug(kInfoLogTarget, "cpu_temp_c: PowerShell exit {}", run.exit_code);
    return std::nullopt;
  }
  const std::string text = json::to_valid_utf8(run.output);
  std::vector<double> values;
  for (std::string_view line : text::non_empty_lines(text)) {
    // NaN keeps the line's slot, so the values stay one per non-empty line.
    values.push_back(text::parse_f64(line).value_or(std::numeric_limits<double>::quiet_NaN()));
  }
  return values;
}

}  // namespace vyk::platform::windows
