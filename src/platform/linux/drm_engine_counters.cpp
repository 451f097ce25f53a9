/*
 * Samples per-engine GPU load from the DRM fdinfo files under root_. take_snapshot walks
 * root_/proc and follows each numeric process's descriptor links that point into /dev/dri. It
 * parses the matching fdinfo text with parse_drm_fdinfo and keys each client by (pdev, client id).
 * read, under mutex_, keeps the previous snapshot and its instant in last_ and last_collection_,
 * waits until kSpacing has passed, and takes a new snapshot. Each engine's growth in busy
 * nanoseconds over the elapsed time becomes a percentage. The first call takes a baseline, so it
 * waits out kSpacing before returning.
 */
#include "platform/linux/drm_engine_counters.hpp"

#include <system_error>

#include "log/logging.hpp"
#include "platform/linux/host.hpp"
#include "text/numbers.hpp"
#include "text/split.hpp"

namespace vyk::platform {
namespace {

constexpr std::string_view kEngineLogTarget = "vyk_zelt_lib::system::pdh_gpu";

namespace fs = std::filesystem;

// Filters the entries of proc down to process ids; an empty name is rejected, so it never counts
// as a pid.
bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

// Keys and values are trimmed around the first colon, and lines without a colon are skipped. Only
// a drm-client-id makes the text a client, so the function returns nullopt without one.
std::optional<DrmClientUsage> parse_drm_fdinfo(std::string_view text) {
  DrmClientUsage usage;
  bool has_client = false;
  for (std::string_view line : text::split(text, '\n')) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = text::trim(line.substr(0, colon), text::Space::unicode);
    const std::string_view value = text::trim(line.substr(colon + 1), text::Space::unicode);
    if (key == "drm-driver") {
      usage.driver = std::string(value);
    } else if (key == "drm-pdev") {
      usage.pdev = std::string(value);
    } else if (key == "drm-client-id") {
      auto id = text::parse_u64(value);
      // One malformed client id rejects the whole text rather than keeping a client with id 0.
      if (!id) return std::nullopt;
      usage.client_id = *id;
      has_client = true;
    } else if (key.starts_with("drm-engine-") && !key.starts_with("drm-engine-capacity-")) {
      std::string_view number = value;
      // Only values in the " ns" unit are read; any other unit or a bare number leaves that engine
      // out.
      if (!number.ends_with(" ns")) continue;
      number.remove_suffix(3);
      if (auto ns = text::parse_u64(text::trim(number, text::Space::unicode))) {
        // The 11 characters of "drm-engine-" are dropped, so "drm-engine-render: 12345 ns" stores
        // engine_busy_ns["render"] = 12345. A repeated engine line overwrites the earlier one.
        usage.engine_busy_ns[std::string(key.substr(11))] = *ns;
      }
    }
  }
  if (!has_client) return std::nullopt;
  return usage;
}

// Matches exact, case-sensitive names; anything unlisted maps to other, so new driver engine names
// still produce samples.
GpuEngineKind engine_kind_for(std::string_view engine) {
  if (engine == "gfx" || engine == "render") return GpuEngineKind::render;
  if (engine == "copy" || engine == "dma") return GpuEngineKind::copy;
  if (engine == "video" || engine == "dec") return GpuEngineKind::video_decode;
  if (engine == "enc") return GpuEngineKind::video_encode;
  if (engine == "video-enhance") return GpuEngineKind::video_processing;
  if (engine == "compute") return GpuEngineKind::compute;
  return GpuEngineKind::other;
}

// A missing, unreadable or empty dev/dri all count as no device.
bool DrmEngineCounters::has_drm_device() const {
  std::error_code error;
  fs::directory_iterator entries(root_ / "dev/dri", error);
  return !error && entries != fs::directory_iterator();
}

DrmEngineCounters::Snapshot DrmEngineCounters::take_snapshot() const {
  Snapshot snapshot;
  std::error_code error;
  // An error while listing proc ends the walk quietly, keeping the clients already collected.
  // Processes may vanish mid-walk.
  for (fs::directory_iterator process(root_ / "proc", error), end; !error && process != end; process.increment(error)) {
    if (!all_digits(process->path().filename().string())) continue;
    std::error_code fd_error;  // other users' processes are not ours to read
    for (fs::directory_iterator fd(process->path() / "fd", fd_error), fd_end; !fd_error && fd != fd_end;
         fd.increment(fd_error)) {
      std::error_code link_error;
      const auto target = fs::read_symlink(fd->path(), link_error);
      // The link text is compared as written, so only absolute targets starting with "/dev/dri/"
      // count.
      if (link_error || !target.string().starts_with("/dev/dri/")) continue;
      auto text = read_small_file(process->path() / "fdinfo" / fd->path().filename());
      if (!text) continue;
      auto usage = parse_drm_fdinfo(*text);
      if (!usage) continue;
      // try_emplace keeps the first descriptor seen for a (pdev, client id). A client open through
      // several descriptors is therefore counted once, not summed.
      auto key = std::make_pair(usage->pdev, usage->client_id);
      snapshot.try_emplace(std::move(key), std::move(*usage));
    }
  }
  return snapshot;
}

EngineSamples DrmEngineCounters::read() {
  std::lock_guard lock(mutex_);
  // Dropping the baseline means that a device appearing later starts with a fresh priming snapshot
  // instead of a stale interval.
  if (!has_drm_device()) {
    last_collection_.reset();
    last_.clear();
    return std::nullopt;
  }
  // The first call, or the first after a device returns, only records a baseline here; the spacing
  // wait below then gives it a real interval.
  if (!last_collection_) {
    last_ = take_snapshot();
    last_collection_ = clock_.now();
    log::info(kEngineLogTarget, "GPU engine counters open in-process (DRM fdinfo)");
  }

  const auto since = clock_.now() - *last_collection_;
  // Enforces at least kSpacing between snapshots; for example, 200 ms since the last one sleeps
  // 300 ms.
  if (since < kSpacing) clock_.sleep_for(kSpacing - since);

  Snapshot current = take_snapshot();
  const auto now = clock_.now();
  // Elapsed time is taken after the new snapshot, so the time the walk itself takes is part of the
  // interval.
  const double elapsed_ns = static_cast<double>(std::chrono::nanoseconds(now - *last_collection_).count());
  last_collection_ = now;

  std::vector<EngineSample> samples;
  for (const auto& [key, usage] : current) {
    auto previous = last_.find(key);
    if (previous == last_.end()) continue;  // new since the last collection: no interval yet
    for (const auto& [engine, busy_ns] : usage.engine_busy_ns) {
      auto before = previous->second.engine_busy_ns.find(engine);
      // Engines absent from the previous snapshot, or whose counter went backwards, are skipped so
      // the unsigned subtraction never wraps.
      if (before == previous->second.engine_busy_ns.end() || busy_ns < before->second) continue;
      const double busy = static_cast<double>(busy_ns - before->second);
      // For example, 250,000,000 ns of busy growth over 500,000,000 ns elapsed gives 50.0 percent.
      // A zero interval yields 0 instead of dividing by zero.
      const double percent = elapsed_ns > 0 ? busy / elapsed_ns * 100.0 : 0.0;
      samples.push_back({engine_kind_for(engine), percent});
    }
  }
  // The new snapshot becomes the baseline, so clients that closed drop out and new ones get an
  // interval next time.
  last_ = std::move(current);
  return samples;
}

}  // namespace vyk::platform
