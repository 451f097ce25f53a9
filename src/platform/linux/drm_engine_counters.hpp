// GPU engine load on Linux, from the DRM clients' fdinfo: for every open
// /dev/dri file of a process we may look at, the busy time of each engine.
// Between two collections at least 500 ms apart, each client's busy time
// over the elapsed time is its load in percent, one sample per client and
// engine, with the engine's kind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.hpp"
#include "platform/gpu_sources.hpp"

namespace vyk::platform {

// One DRM client's busy time per engine, as its fdinfo reports it.
struct DrmClientUsage {
  std::string driver;
  std::string pdev;
  std::uint64_t client_id = 0;
  std::map<std::string, std::uint64_t> engine_busy_ns;  // by the driver's engine name

  bool operator==(const DrmClientUsage&) const = default;
};

// Reads one fdinfo text; nullopt when it is not a DRM client's (no
// drm-client-id). Pure.
std::optional<DrmClientUsage> parse_drm_fdinfo(std::string_view text);

// The kind of a driver's engine name: "gfx"/"render" -> render,
// "copy"/"dma" -> copy, "video"/"dec" -> video decode, "enc" -> video
// encode, "video-enhance" -> video processing, "compute" -> compute; others
// are other. Pure.
GpuEngineKind engine_kind_for(std::string_view engine);

// Reads the clients under a filesystem root. Thread-safe; one read at a time.
class DrmEngineCounters {
 public:
  static constexpr std::chrono::milliseconds kSpacing{500};

  DrmEngineCounters(std::filesystem::path root, Clock& clock) : root_(std::move(root)), clock_(clock) {}

  // nullopt when the machine has no DRM device (root/dev/dri missing or
  // empty); else the load of each client seen in both collections.
  EngineSamples read();

 private:
  using Snapshot = std::map<std::pair<std::string, std::uint64_t>, DrmClientUsage>;  // by (pdev, client id)

  bool has_drm_device() const;
  Snapshot take_snapshot() const;

  std::filesystem::path root_;
  Clock& clock_;
  std::mutex mutex_;
  std::optional<Clock::Instant> last_collection_;
  Snapshot last_;
};

}  // namespace vyk::platform
