/*
 * Reads temperatures two ways: every temperature feature of the chips libsensors detects, labelled
 * by chip prefix and feature label, and the numbered thermal zone "temp" files under a root,
 * returned in zone-number order. It also copies a named POSIX shared-memory object into a byte
 * vector. Every libsensors call runs under one mutex, and libsensors is initialised lazily by the
 * first reading, while that lock is held.
 */
#include "platform/linux/sensors.hpp"

#include <fcntl.h>
#include <sensors/sensors.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "platform/linux/host.hpp"

namespace vyk::platform {
namespace {

// Chip prefixes that component_label marks as the processor; matched exactly, not as substrings.
constexpr std::array<std::string_view, 4> kCpuChips = {"coretemp", "k10temp", "zenpower", "cpu_thermal"};

// libsensors keeps global state and is not thread-safe: one lock guards
// its initialisation and every read.
std::mutex& sensors_mutex() {
  // Allocated and never deleted, so the mutex is never destroyed and stays usable during static
  // destruction.
  static auto* mutex = new std::mutex;
  return *mutex;
}

bool sensors_ready_locked() {
  // The static is initialised only once, so a failed sensors_init is remembered and never retried;
  // callers must hold sensors_mutex().
  static const bool ready = sensors_init(nullptr) == 0;
  return ready;
}

// A thermal zone's "temp" file: millidegrees, as an integer.
std::optional<double> parse_millidegrees(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  long long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Rejects trailing characters after the digits, and text that was only newlines and spaces.
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  // Rounds to one decimal: "45678\n" gives 45678, then 456.78 after dividing by 100, 457 after
  // rounding, and 45.7 after dividing by 10.
  return std::round(static_cast<double>(value) / 100.0) / 10.0;
}

}  // namespace

std::string component_label(std::string_view chip, std::string_view label) {
  std::string out(chip);
  out += ' ';
  // For example, ("k10temp", "Tctl") gives "k10temp CPU Tctl", while ("nvme", "Composite") gives
  // "nvme Composite".
  if (std::find(kCpuChips.begin(), kCpuChips.end(), chip) != kCpuChips.end()) out += "CPU ";
  out += label;
  return out;
}

std::string_view component_source_name() {
  return "hwmon";
}

std::vector<TemperatureComponent> read_temperature_components() {
  std::vector<TemperatureComponent> components;
  std::lock_guard lock(sensors_mutex());
  if (!sensors_ready_locked()) return components;
  int chip_index = 0;
  // A null match walks all detected chips; the call advances chip_index and returns null after the
  // last one.
  while (const sensors_chip_name* chip = sensors_get_detected_chips(nullptr, &chip_index)) {
    int feature_index = 0;
    while (const sensors_feature* feature = sensors_get_features(chip, &feature_index)) {
      // The call has already advanced feature_index, so continue moves to the next feature.
      if (feature->type != SENSORS_FEATURE_TEMP) continue;
      const sensors_subfeature* input = sensors_get_subfeature(chip, feature, SENSORS_SUBFEATURE_TEMP_INPUT);
      if (input == nullptr) continue;
      double value = 0;
      // Sensors whose value cannot be read are left out instead of being reported as zero.
      if (sensors_get_value(chip, input->number, &value) != 0) continue;
      char* label = sensors_get_label(chip, feature);
      // Without a configured label, the raw feature name is used.
      std::string_view label_text = label != nullptr ? label : feature->name;
      components.push_back(
          {component_label(chip->prefix != nullptr ? chip->prefix : "", label_text), static_cast<float>(value)});
      // label_text may point into label, so the string is freed only after component_label has
      // copied it.
      std::free(label);
    }
  }
  return components;
}

std::optional<std::vector<double>> read_thermal_zones(const std::filesystem::path& root) {
  const std::filesystem::path dir = root / "sys/class/thermal";
  std::error_code error;
  std::filesystem::directory_iterator it(dir, error);
  // nullopt means the thermal folder could not be opened; an empty vector means it holds no
  // readable zones.
  if (error) return std::nullopt;
  std::vector<std::pair<unsigned, double>> zones;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    constexpr std::string_view kPrefix = "thermal_zone";
    if (!name.starts_with(kPrefix)) continue;
    unsigned number = 0;
    auto [end, parse_error] = std::from_chars(name.data() + kPrefix.size(), name.data() + name.size(), number);
    // "thermal_zone12" gives 12; a bare "thermal_zone" or a name with other text after the number
    // is skipped.
    if (parse_error != std::errc{} || end != name.data() + name.size()) continue;
    auto text = read_small_file(entry.path() / "temp");
    if (!text) continue;
    if (auto celsius = parse_millidegrees(*text)) zones.emplace_back(number, *celsius);
  }
  // Sorts numerically, because directory order is unspecified and a text sort would put zone10
  // before zone2.
  std::sort(zones.begin(), zones.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<double> values;
  for (const auto& zone : zones) values.push_back(zone.second);
  return values;
}

std::optional<std::vector<double>> read_thermal_zones() {
  // Reads the live system's tree.
  return read_thermal_zones("/");
}

std::optional<std::vector<std::uint8_t>> read_shared_memory(std::string_view name) {
  // POSIX names have exactly one leading slash and no other.
  if (name.find('/') != std::string_view::npos) return std::nullopt;
    // A false -Wrestrict of GCC 12 at -O3 (bug 105329): it sees an overlap in
    // the std::string insert that "literal" + string inlines, which cannot be.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  const std::string object_name = "/" + std::string(name);
#pragma GCC diagnostic pop
  // Opened read-only; O_CLOEXEC keeps the descriptor out of any child processes.
  int fd = ::shm_open(object_name.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> copy;
  struct stat info {};
  // Only objects larger than 0 bytes and at most 64 MiB are read; otherwise copy stays empty and
  // nullopt is returned.
  if (::fstat(fd, &info) == 0 && info.st_size > 0 && info.st_size <= 64 * 1024 * 1024) {
    const auto size = static_cast<std::size_t>(info.st_size);
    void* view = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (view != MAP_FAILED) {
      const auto* bytes = static_cast<const std::uint8_t*>(view);
      // The bytes are copied out before unmapping, so the result does not depend on the mapping.
      copy.emplace(bytes, bytes + size);
      ::munmap(view, size);
    }
  }
  ::close(fd);
  return copy;
}

}  // namespace vyk::platform
