// The rig's telemetry as one object: the CPU sampler, the caches the
// background daemons fill, the network sampler, GPU detection and the GPU
// telemetry reader behind its cache, the session statistics. The runtime
// object owns one for the life of the process.
//
// Nothing starts by itself: `start_daemons` starts the ping, CPU temperature
// and CPU clock daemons, `prime` takes the readings whose first call is slow
// (the CPU sampler's two refreshes 120 ms apart, the temperature sensors'
// set-up, the processor's model, GPU detection, the GPU sources), so the
// page's first snapshot finds them warm. Every member
// function is thread-safe.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.hpp"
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

  double cpu_usage_pct();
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
  // read memory and quick kernel counters only: the GPU rows and the disks
  // come from caches that `lane` refreshes (GPU rows older than 2 s, disks
  // older than 30 s), so a slow or hung source never holds the caller.
  RigReaders readers(std::function<void(std::string_view metric, double value)> history_record, const Lane& lane);
  // Refreshes the disks' cache on the calling thread.
  void refresh_disks();

 private:
  void start_clock_daemon();

  platform::Clock& clock_;
  const platform::Sources& sources_;
  platform::NvmlHandle& nvml_;
  std::string ping_target_;
  SpawnDaemon spawn_;
  std::once_flag daemons_once_;
  std::once_flag cpu_brand_once_;
  std::string cpu_brand_;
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
};

}  // namespace vyk::system
