// The rig's telemetry as one object: the CPU sampler, the caches the
// background daemons fill, the network sampler, GPU detection and the GPU
// telemetry reader behind its cache, the session statistics. The runtime
// object owns one for the life of the process.
//
// Nothing starts by itself: `start_daemons` starts the ping, CPU temperature
// and CPU clock daemons, `prime` takes the readings whose first call is slow
// (the processor's model, GPU detection, the first sample of the kernel's
// counters with the CPU sampler's two refreshes 120 ms apart and the
// temperature sensors' set-up, the GPU sources, the disks), so the page's
// first snapshot finds them in memory. After that the scheduler calls
// `sample_counters` every `kSampleEvery` on the telemetry lane. Every member
// function is thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.hpp"
#include "platform/host.hpp"
#include "platform/nvml.hpp"
#include "platform/sources.hpp"
#include "system/amd.hpp"
#include "system/cpu_load.hpp"
#include "system/cpu_temp.hpp"
#include "system/gpu.hpp"
#include "system/info_daemon.hpp"
#include "system/lane_cache.hpp"
#include "system/network.hpp"
#include "system/ping.hpp"
#include "system/refreshed_value.hpp"
#include "system/rig_health.hpp"
#include "system/session_stats.hpp"
#include "system/telemetry.hpp"

namespace vyk::system {

class RigTelemetry {
 public:
  // Starts one background thread: its name, log target, the text of the
  // error when it cannot be created, and its body (start_daemon by default).
  using SpawnDaemon = std::function<void(std::string_view name, std::string_view log_target,
                                         std::string_view spawn_failure_text, std::function<void()> body)>;

  // How often the kernel's counters are sampled: the page's polling period,
  // so a load or a rate covers about the time between two of its polls, as
  // when each poll read the counters itself.
  static constexpr std::chrono::seconds kSampleEvery{5};

  RigTelemetry(platform::Clock& clock, const platform::Sources& sources, platform::NvmlHandle& nvml,
               std::string ping_target, SpawnDaemon spawn = start_daemon);
  RigTelemetry(const RigTelemetry&) = delete;
  RigTelemetry& operator=(const RigTelemetry&) = delete;

  // Starts the ping and CPU temperature daemons; a second call does nothing.
  void start_daemons();
  // Takes the slow first readings (the disks included). Blocks for at least
  // 120 ms; run it off the UI thread. When the processors report no clock of
  // their own, the CPU clock daemon starts here.
  void prime();

  // Reads the kernel's counters on the calling thread (CPU ticks and clocks,
  // temperatures, memory, the network's byte counts) and keeps them for the
  // snapshot's readers: the CPU load and the network rates cover the time
  // since the previous sample. One sample at a time: a call that finds one
  // running returns at once.
  void sample_counters();

  // The CPU load of the last sample of the counters, the one the snapshot
  // reads; nothing before the first sample. Reads memory only, so it never
  // moves the sampler's baseline.
  std::optional<double> sampled_cpu_usage_pct() const;
  std::uint32_t cpu_freq_mhz();
  // The processor's model, read once: it does not change while the program runs.
  const std::string& cpu_brand();
  std::optional<double> cpu_temp_c();
  NetSample sample_network();
  records::GpuInfo detect_gpu();
  std::vector<GpuTelemetry> read_gpu_telemetry();
  // The last GPU rows without waiting on a source; a stale answer has a
  // fresh read handed to `refresh` (GpuTelemetryReader::read_without_waiting).
  std::vector<GpuTelemetry> read_gpu_telemetry_without_waiting(
      const std::function<void(std::function<void()>)>& refresh);
  // GPU rows no older than the cache time, handed to `done` at once or from
  // `lane` (GpuTelemetryReader::read_fresh).
  void read_fresh_gpu_telemetry(const Lane& lane, std::function<void(const std::vector<GpuTelemetry>&)> done);
  SessionBlocks record_session_stats(std::optional<double> gpu_temp, std::optional<double> gpu_load,
                                     std::optional<double> cpu_temp, double cpu_usage);

  // The readers of one snapshot; `history_record` keeps the samples. They
  // read memory only, so a slow or hung source never holds the caller: the
  // kernel's counters as the last `sample_counters` left them, the ping and
  // the CPU clock daemon's values, the GPU rows and the disks from caches
  // that `lane` refreshes (GPU rows older than 2 s, disks older than 30 s),
  // GPU detection handed to `lane` until it has succeeded.
  //
  // Before the first sample of the counters the CPU load and the memory are
  // no readings (kept out of the session statistics and the history), the
  // temperature is absent, the clock is the daemon's or 0 and the rates are
  // 0; before `prime` has read them the processor's model is "(unknown)" and
  // the adapter the failed detection's.
  RigReaders readers(std::function<void(std::string_view metric, double value)> history_record, const Lane& lane);
  // Refreshes the disks' cache on the calling thread.
  void refresh_disks();

 private:
  void start_clock_daemon();
  // Refreshes the sampler: the load since its previous refresh. Only
  // `sample_counters` calls it, so every reader sees one sample's interval.
  double cpu_usage_pct();

  platform::Clock& clock_;
  const platform::Sources& sources_;
  platform::NvmlHandle& nvml_;
  std::string ping_target_;
  SpawnDaemon spawn_;
  std::once_flag daemons_once_;
  std::once_flag cpu_brand_once_;
  std::string cpu_brand_;
  std::atomic<bool> cpu_brand_read_{false};
  std::once_flag clock_daemon_once_;

  CpuSampler cpu_sampler_;
  CachedValue<std::uint32_t> cpu_clock_cache_;
  CachedValue<double> cpu_temperature_cache_;
  CachedValue<std::uint32_t> ping_cache_;
  NetworkSampler network_;
  GpuDetector gpu_detector_;
  AmdReader amd_;
  GpuTelemetryReader gpu_telemetry_;
  SessionStats session_;
  struct Disks {
    std::pair<double, double> system_gb;  // (free, total) GiB
    std::vector<records::DiskInfo> list;
  };
  LaneCache<Disks> disks_;
  // The kernel's counters as the last sample found them.
  struct Counters {
    double cpu_usage_pct = 0;
    std::optional<double> cpu_temp_c;
    std::uint32_t processors_mhz = 0;  // 0 when the processors report no clock
    platform::MemoryStatus memory;
    double up_kbps = 0;
    double down_kbps = 0;
  };
  std::mutex sampling_;
  CachedValue<Counters> counters_;
};

}  // namespace vyk::system
