// Which graphics adapter the rig has: model, driver version, memory size and
// vendor (log target "vyk_zelt_lib::system::gpu").
//
// The adapter is found through the platform's two queries
// (`platform::GpuAdapterQueries`): the first answers the adapter (name,
// memory size, driver version, PCI ids), the second, given the model, may
// answer a more exact memory size in bytes. The vendor table and the record
// built from the answers are pure code shared by every platform.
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
#include "system/source_lane.hpp"

namespace vyk::system {

inline constexpr std::string_view kGpuLogTarget = "vyk_zelt_lib::system::gpu";

// The record answered whenever detection fails.
records::GpuInfo failed_gpu_info();

// --- Pure code (thread-safe) ---

// The first test that holds decides: PCI vendor NVIDIA, "NVIDIA" or
// "GEFORCE" in the model; PCI vendor AMD, "AMD" or "RADEON"; PCI vendor
// Intel or "INTEL"; else unknown (the model compared case-insensitively).
records::GpuVendor classify_gpu_vendor(std::string_view model, std::optional<std::uint16_t> pci_vendor_id);

// The record for the first query's adapter: its memory in whole MiB.
records::GpuInfo gpu_info_from(const platform::GpuAdapter& adapter);

// The second query's size in MiB, when it lies in 1..1,048,575 MiB.
std::optional<std::uint32_t> exact_memory_mb(std::uint64_t bytes);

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
  // running, `detect` is handed to `source`'s lane (one attempt at a time),
  // so a later call finds its result. The detector must outlive the call
  // handed over.
  records::GpuInfo detect_without_waiting(const SourceLane::Source& source);

  // The detected adapter when a detection has succeeded.
  std::optional<records::GpuInfo> detected() const;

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
