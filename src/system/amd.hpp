// AMD adapters' temperatures, load, fan, power and clocks (log target
// "vyk_zelt_lib::system::amd").
//
// On Windows they come from AMD's display library (ADL): the library is
// loaded, asked for each adapter's performance-log sensor block and unloaded
// again on every read. On Linux they come from amdgpu's sysfs and hwmon
// files (amd_sysfs.hpp). Both give the same `AmdGpu` with the same plausible
// ranges. A failing read gives an empty list; only the first read's failure
// is logged.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vyk::system {

inline constexpr std::string_view kAmdLogTarget = "vyk_zelt_lib::system::amd";

struct AmdGpu {
  std::optional<double> temperature_c;  // edge when plausible, else hot spot
  std::optional<double> hotspot_c;
  std::optional<double> utilization_pct;
  std::optional<double> fan_pct;
  std::optional<double> power_w;
  std::optional<std::uint32_t> graphics_clock_mhz;
  std::optional<std::uint32_t> memory_clock_mhz;
  std::int32_t adapter_index = 0;

  bool operator==(const AmdGpu&) const = default;
};

// What an adapter reports, before the plausibility checks.
struct AmdRawReadings {
  std::optional<double> edge_c;
  std::optional<double> hotspot_c;
  std::optional<double> utilization_pct;
  std::optional<double> fan_pct;
  std::optional<double> power_w;
  std::optional<double> graphics_clock_mhz;
  std::optional<double> memory_clock_mhz;
};

// Keeps the readings inside their accepted ranges; nullopt when neither
// temperature is plausible (5..125 °C). Pure.
std::optional<AmdGpu> amd_gpu_from_readings(const AmdRawReadings& raw, std::int32_t adapter_index);

// The list read, or the text saying why nothing could be read.
using AmdReadResult = std::variant<std::vector<AmdGpu>, std::string>;

// --- ADL ---

struct AdlPmLogSensor {
  std::int32_t supported;
  std::int32_t value;
};
struct AdlPmLogData {
  std::int32_t size;
  AdlPmLogSensor sensors[256];
};
static_assert(sizeof(AdlPmLogData) == 2052);

// The adapter described by a filled sensor block (slot 8 edge, 27 hot spot,
// 19 load, 15 fan, 23 power, 6 and 7 clocks). Pure.
std::optional<AmdGpu> amd_gpu_from_pmlog(const AdlPmLogData& block, std::int32_t adapter_index);

// The allocation callback handed to ADL: a zero-filled block, nullptr for a
// size below 1. The blocks are never freed. Stops the process when memory
// cannot be had.
void* adl_malloc(int size);

struct AdlEntryPoints {
  using Malloc = void* (*)(int);
  int (*create)(Malloc, int, void**) = nullptr;
  int (*destroy)(void*) = nullptr;
  int (*adapter_count)(void*, int*) = nullptr;
  int (*query_pmlog)(void*, int, AdlPmLogData*) = nullptr;
};

// With the entry points resolved: creates a context, reads every adapter and
// destroys the context again.
AmdReadResult read_adl_adapters(const AdlEntryPoints& adl);

// The whole ADL read: loads the library, resolves the entry points, reads,
// and unloads it.
AmdReadResult read_amd_through_adl(const std::string& file_name = "atiadlxx.dll");

// --- The reader ---

// Runs a source and keeps the availability mark that decides whether a
// failure is logged. Thread-safe; two reads may run their sources at once.
class AmdReader {
 public:
  enum class Availability { undecided, available, unavailable };

  explicit AmdReader(std::function<AmdReadResult()> source) : source_(std::move(source)) {}

  std::vector<AmdGpu> read();
  Availability availability() const;

 private:
  std::function<AmdReadResult()> source_;
  mutable std::mutex mutex_;
  Availability availability_ = Availability::undecided;
};

// The rig's AMD adapters through this platform's source, in adapter order.
// Never fails; thread-safe.
std::vector<AmdGpu> read_amd_gpus();

}  // namespace vyk::system
