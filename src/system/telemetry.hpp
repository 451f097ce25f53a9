// Live readings of the rig's graphics adapters (log target
// "vyk_zelt_lib::system::telemetry").
//
// Four sources are tried in order, each only when the ones before it gave no
// row: NVIDIA's management library in the process, the `nvidia-smi` tool,
// the AMD reader folded into one row, and the GPU engine counters (one row
// with the 3D load only). The answer is cached for 2 seconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock.hpp"
#include "platform/gpu_sources.hpp"
#include "platform/nvml.hpp"
#include "records/page_records.hpp"
#include "system/amd.hpp"
#include "system/lane_cache.hpp"

namespace vyk::system {

using platform::EngineSample;
using platform::EngineSamples;

inline constexpr std::string_view kTelemetryLogTarget = "vyk_zelt_lib::system::telemetry";

// One adapter's readings. An absent reading is nullopt, never 0.
struct GpuTelemetry {
  std::optional<double> temperature_c;
  std::optional<double> hotspot_c;  // only the AMD source fills it
  std::optional<double> utilization_pct;
  std::optional<double> memory_used_mb;   // MiB
  std::optional<double> memory_total_mb;  // MiB
  std::optional<double> power_w;
  std::optional<double> fan_pct;
  std::string name;
  std::optional<std::uint32_t> graphics_clock_mhz;
  std::optional<std::uint32_t> memory_clock_mhz;
  std::uint32_t index = 0;  // adapter number within its source

  bool operator==(const GpuTelemetry&) const = default;
};

// --- Pure code (thread-safe) ---

// The `nvidia-smi` command line (program first).
std::vector<std::string> nvidia_smi_command();

// Reads the tool's whole CSV output (valid UTF-8) into rows, in output order.
std::vector<GpuTelemetry> parse_nvidia_smi_line(std::string_view output);

// The AMD adapters folded into one row named after the detected adapter;
// nullopt for an empty list.
std::optional<GpuTelemetry> fold_amd_gpus(const std::vector<AmdGpu>& gpus, const records::GpuInfo& detected);

// The summed, clamped load of the render engines, as a row named after the
// detected adapter.
GpuTelemetry engine_counter_row(const std::vector<EngineSample>& samples, const records::GpuInfo& detected);

// --- Sources ---

// The AMD source's rows: none for no adapter (and then no detection), else
// the folded row named after `detect()`.
std::vector<GpuTelemetry> amd_source_rows(const std::vector<AmdGpu>& gpus,
                                          const std::function<records::GpuInfo()>& detect);

// The counter source's rows: none when nothing could be read, else one row
// named after `detect()` (an empty list gives a load of 0).
std::vector<GpuTelemetry> engine_source_rows(const EngineSamples& samples,
                                             const std::function<records::GpuInfo()>& detect);

// One row per device the library can give a handle for. Thread-safe.
std::vector<GpuTelemetry> read_nvml_rows(const platform::Nvml& nvml);

// Runs `nvidia-smi` (looked up in `search_path`, or PATH when absent) for
// at most `limit` (then it is killed with everything it started) and parses
// its output; logs at DEBUG when it cannot start or fails. Thread-safe.
std::vector<GpuTelemetry> read_nvidia_smi_rows(std::chrono::milliseconds limit,
                                               const std::optional<std::string>& search_path = std::nullopt);

using platform::NvmlHandle;

// The four sources, each answering its rows (possibly none).
struct GpuTelemetrySources {
  std::function<std::vector<GpuTelemetry>()> nvml;
  std::function<std::vector<GpuTelemetry>()> nvidia_smi;
  std::function<std::vector<GpuTelemetry>()> amd;
  std::function<std::vector<GpuTelemetry>()> engine_counters;
};

// The sources in order behind a 2-second cache, read on the sources' lane
// (`source`, whose deadline covers the four in turn), so one read runs at a
// time whoever asks. Thread-safe: the cache is locked only to look up and to
// store, never while a source runs.
class GpuTelemetryReader {
 public:
  static constexpr std::chrono::seconds kCacheFor{2};

  GpuTelemetryReader(GpuTelemetrySources sources, platform::Clock& clock, SourceLane::Source source)
      : sources_(std::move(sources)), cache_([this] { return probe(); }, clock, kCacheFor, std::move(source)) {}

  // The cached rows while they are fresh, else the rows of a read on the
  // lane, waited for (at most until the source's deadline; no rows when it
  // is written off or stalled). On the lane itself the read runs at once.
  std::vector<GpuTelemetry> read() { return cache_.read_waiting(); }

  // For a caller that must not wait on a source (the UI thread): the rows of
  // the last read, however old (none before any read has finished). When they
  // are older than the cache time, a fresh read is handed to the lane (never
  // two at once), and later calls get its rows.
  std::vector<GpuTelemetry> read_without_waiting() { return cache_.read(); }

  // For a caller that must not wait but needs rows within the cache time:
  // `done` gets the cached rows at once while they are fresh, else the rows
  // of a read on the lane (one read for every caller waiting meanwhile).
  void read_fresh(LaneCache<std::vector<GpuTelemetry>>::Done done) { cache_.read_fresh(std::move(done)); }

  // The rows when they are younger than the cache time.
  std::optional<std::vector<GpuTelemetry>> fresh() const { return cache_.fresh(); }

 private:
  std::vector<GpuTelemetry> probe();

  GpuTelemetrySources sources_;
  LaneCache<std::vector<GpuTelemetry>> cache_;
};

}  // namespace vyk::system
