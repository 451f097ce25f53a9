/*
 * Finds AMD adapters under a filesystem root and turns each one's amdgpu sysfs and hwmon files
 * into raw readings. read_amdgpu_sysfs lists sys/class/drm, keeps cardN entries whose
 * device/vendor reads 0x1002, sorts them by N and passes each device folder to read_card.
 * read_card reads the busy percentage, then takes everything else from the first hwmon folder. The
 * helpers turn a missing or unparsable file into nullopt, so each reading stands or falls alone.
 * amd_gpu_from_readings decides which cards become adapters.
 */
#include "platform/linux/amd_sysfs.hpp"

#include <algorithm>
#include <system_error>

#include "platform/linux/host.hpp"
#include "text/numbers.hpp"
#include "text/split.hpp"

namespace vyk::platform {
namespace {

namespace fs = std::filesystem;

std::optional<double> read_number(const fs::path& path) {
  auto text = read_small_file(path);
  if (!text) return std::nullopt;
  return text::parse_f64(text::trim(*text, text::Space::unicode));
}

// Unit conversion that passes absence through, e.g. a temp1_input of 45000 millidegrees over 1000
// gives 45.0.
std::optional<double> scaled(std::optional<double> value, double divisor) {
  if (!value) return std::nullopt;
  return *value / divisor;
}

// "card0" -> 0; other names (connectors such as "card0-DP-1") -> nullopt.
std::optional<std::int32_t> card_number(const std::string& name) {
  if (!name.starts_with("card")) return std::nullopt;
  auto number = text::parse_u32(std::string_view(name).substr(4));
  // name[4] is read only after a number parsed from the text after "card". A leading '+' is
  // refused, and values above 0x7FFFFFFF would not fit the signed adapter index.
  if (!number || name[4] == '+' || *number > 0x7FFFFFFF) return std::nullopt;
  return static_cast<std::int32_t>(*number);
}

std::optional<fs::path> first_hwmon(const fs::path& device) {
  std::error_code error;
  std::vector<fs::path> found;
  // An iteration error, including a missing hwmon folder, just ends the loop, so the card has no
  // hwmon readings.
  for (fs::directory_iterator it(device / "hwmon", error), end; !error && it != end; it.increment(error)) {
    found.push_back(it->path());
  }
  if (found.empty()) return std::nullopt;
  // Sorting makes the choice independent of directory order. The comparison is by name, so
  // "hwmon10" comes before "hwmon2".
  std::sort(found.begin(), found.end());
  return found.front();
}

// The tempN_input whose tempN_label is `label`.
std::optional<double> labelled_temperature(const fs::path& hwmon, std::string_view label) {
  // Only temp1 to temp8 are searched for the label.
  for (int n = 1; n <= 8; ++n) {
    auto text = read_small_file(hwmon / ("temp" + std::to_string(n) + "_label"));
    if (text && text::trim(*text, text::Space::unicode) == label) {
      return scaled(read_number(hwmon / ("temp" + std::to_string(n) + "_input")), 1000);
    }
  }
  return std::nullopt;
}

AmdRawReadings read_card(const fs::path& device) {
  AmdRawReadings raw;
  raw.utilization_pct = read_number(device / "gpu_busy_percent");
  auto hwmon = first_hwmon(device);
  if (!hwmon) return raw;
  raw.edge_c = labelled_temperature(*hwmon, "edge");
  raw.hotspot_c = labelled_temperature(*hwmon, "junction");
  // The unlabelled temp1 is used only when neither "edge" nor "junction" was found.
  if (!raw.edge_c && !raw.hotspot_c) raw.edge_c = scaled(read_number(*hwmon / "temp1_input"), 1000);
  auto pwm = read_number(*hwmon / "pwm1");
  // A missing pwm1_max counts as 255, so pwm1 = 128 gives 128 * 100 / 255 ≈ 50.2 percent.
  auto pwm_max = read_number(*hwmon / "pwm1_max").value_or(255);
  if (pwm && pwm_max > 0) raw.fan_pct = *pwm * 100 / pwm_max;
  // Power is in microwatts: 45000000 / 1e6 = 45 W. power1_input is tried only when there is no
  // average.
  raw.power_w = scaled(read_number(*hwmon / "power1_average"), 1e6);
  if (!raw.power_w) raw.power_w = scaled(read_number(*hwmon / "power1_input"), 1e6);
  // Clocks are in Hz: 1800000000 / 1e6 = 1800 MHz.
  raw.graphics_clock_mhz = scaled(read_number(*hwmon / "freq1_input"), 1e6);
  raw.memory_clock_mhz = scaled(read_number(*hwmon / "freq2_input"), 1e6);
  return raw;
}

}  // namespace

AmdReadResult read_amdgpu_sysfs(const fs::path& root) {
  std::vector<std::pair<std::int32_t, fs::path>> cards;
  std::error_code error;
  // A missing drm folder stops the loop with no cards, which leads to "no amdgpu device".
  for (fs::directory_iterator it(root / "sys/class/drm", error), end; !error && it != end; it.increment(error)) {
    auto number = card_number(it->path().filename().string());
    if (!number) continue;
    auto vendor = read_small_file(it->path() / "device/vendor");
    if (!vendor || text::trim(*vendor, text::Space::unicode) != "0x1002") continue;
    cards.emplace_back(*number, it->path() / "device");
  }
  if (cards.empty()) return Error("no amdgpu device");
  // Pairs sort by card number first, so adapters come out in card order.
  std::sort(cards.begin(), cards.end());

  std::vector<AmdGpu> gpus;
  for (const auto& [number, device] : cards) {
    if (auto gpu = amd_gpu_from_readings(read_card(device), number)) gpus.push_back(*gpu);
  }
  // Cards were found, but amd_gpu_from_readings rejected every one.
  if (gpus.empty()) return Error("amdgpu reported no adapter with a plausible temperature");
  return gpus;
}

}  // namespace vyk::platform
