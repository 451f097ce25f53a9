// Which graphics adapter the rig has: model, driver version, memory size and
// vendor (log target "vyk_zelt_lib::system::gpu").
//
// The adapter is found through the platform's two queries
// (`platform::GpuAdapterQueries`): the first answers one line
// "Name|AdapterRAM|DriverVersion|PNPDeviceID", the second, given the model,
// may answer a more exact memory size in bytes. The line parser and the
// vendor table here are pure code shared by every platform.
//
// A successful detection is kept for the life of the process; a failed one
// is repeated at most once every 120 seconds.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.hpp"
#include "platform/gpu_sources.hpp"
#include "records/page_records.hpp"
#include "system/lane_cache.hpp"

namespace vyk::system {

inline constexpr std::string_view kGpuLogTarget = "vyk_zelt_lib::system::gpu";

// The record answered whenever detection fails.
records::GpuInfo failed_gpu_info();

// --- Pure code (thread-safe) ---

records::GpuVendor classify_gpu_vendor(std::string_view model, std::string_view pnp_device_id);

struct ParsedAdapterLine {
  records::GpuInfo info;
  std::string pnp_device_id;
};
// Reads the first query's output (already valid UTF-8).
ParsedAdapterLine parse_adapter_line(std::string_view output);

// The second query's output as a size in MiB, when it is readable and lies
// in 1..1,048,575 MiB.
std::optional<std::uint32_t> parse_registry_memory_mb(std::string_view output);

// True for an attempt that found nothing: vendor unknown and model empty or
// "(detection failed)".
bool is_failed_detection(const records::GpuInfo& info);

// --- Queries and the detector ---

using platform::GpuAdapterQueries;

// Detection with its stored record and back-off. Thread-safe.
class GpuDetector {
 public:
  static constexpr std::chrono::seconds kRetryAfter{120};

  GpuDetector(GpuAdapterQueries& queries, platform::Clock& clock) : queries_(queries), clock_(clock) {}

  // Never fails; may block while the queries run.
  records::GpuInfo detect();

  // For a caller that must not wait on the queries (the UI thread): the
  // detected adapter once a detection has succeeded; until then the failed
  // detection's record, and, unless the back-off after a failure is still
  // running, `detect` is handed to `lane` (one attempt at a time), so a
  // later call finds its result. The detector must outlive the task handed
  // over.
  records::GpuInfo detect_without_waiting(const Lane& lane);

 private:
  records::GpuInfo attempt();

  GpuAdapterQueries& queries_;
  platform::Clock& clock_;
  std::atomic<const records::GpuInfo*> detected_{nullptr};
  std::unique_ptr<const records::GpuInfo> detected_storage_;
  std::mutex mutex_;
  std::optional<platform::Clock::Instant> failed_at_;
  std::atomic<bool> attempt_handed_over_{false};
  // When the back-off after the last failure ends, for callers that do not
  // take the lock (ticks of the clock's epoch; the lowest value before any
  // failure).
  std::atomic<platform::Clock::Instant::rep> retry_from_{platform::Clock::Instant::min().time_since_epoch().count()};
};

}  // namespace vyk::system
