// The rig's telemetry as one object: the CPU sampler, the caches that the
// scheduled queries fill, the network sampler, GPU detection and the GPU
// telemetry reader behind its cache, the session statistics, and the lane of
// the sources that can block (SourceLane: GPU detection and readings, the
// vendor tools, the disks' sizes, the ping, the CPU temperature and clock
// queries, each with its deadline). The runtime object owns one for the
// life of the process.
//
// Nothing starts by itself: `start` gives the lane its deadline timer and
// schedules the ping and CPU temperature queries (and, when the processors
// report no clock, the CPU clock query); `prime` takes the first sample of
// the kernel's counters (the processor's model, the CPU sampler's two
// refreshes 120 ms apart, the temperature sensors' set-up) and queues GPU
// detection, the GPU read and the disks on the lane, so the page's first
// snapshot finds them in memory. After that the scheduler calls
// `sample_counters` every `kSampleEvery` on the counters' own lane, which no
// source that can block ever shares. Every member function is thread-safe.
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
#include "system/lane_cache.hpp"
#include "system/network.hpp"
#include "system/ping.hpp"
#include "system/refreshed_value.hpp"
#include "system/rig_health.hpp"
#include "system/session_stats.hpp"
#include "system/source_lane.hpp"
#include "system/telemetry.hpp"

namespace vyk::system {

// How long each source's call may run before it is written off.
struct SourceDeadlines {
  std::chrono::seconds gpu_detection{30};  // two queries, each may start a shell
  std::chrono::seconds gpu_readings{5};    // the four sources in turn; also the vendor tool's limit
  std::chrono::seconds disks{10};
  std::chrono::seconds ping{5};          // also the ping tool's limit
  std::chrono::seconds cpu_queries{20};  // CPU temperature and clock (a shell on some systems)
};

// The rig's disks as one query reads them.
struct DiskReadings {
  std::pair<double, double> system_gb;  // (free, total) GiB
  std::vector<records::DiskInfo> list;
};

// The queries that start a tool or may block in the kernel outside the
// platform's table of sources; the real ones when left empty (tests replace
// them). A query that runs a tool is given its source's deadline as the
// tool's limit.
struct SlowQueries {
  std::function<std::vector<GpuTelemetry>(std::chrono::milliseconds limit)> nvidia_smi;  // read_nvidia_smi_rows
  std::function<std::optional<std::uint32_t>(std::string_view target, std::chrono::milliseconds limit)>
      ping;                             // ping_once
  std::function<DiskReadings()> disks;  // a statvfs of every mount
};

class RigTelemetry {
 public:
  // How often the kernel's counters are sampled: the page's polling period,
  // so a load or a rate covers about the time between two of its polls, as
  // when each poll read the counters itself.
  static constexpr std::chrono::seconds kSampleEvery{5};

  RigTelemetry(platform::Clock& clock, const platform::Sources& sources, platform::NvmlHandle& nvml,
               std::string ping_target, SourceDeadlines deadlines = {}, SlowQueries slow = {});
  // Stops the sources' lane first (SourceLane::stop).
  ~RigTelemetry();
  RigTelemetry(const RigTelemetry&) = delete;
  RigTelemetry& operator=(const RigTelemetry&) = delete;

  // Watches the sources' deadlines through `after` (the scheduler's one-off
  // timer) and schedules the ping and CPU temperature queries through it;
  // a second call does nothing.
  void start(SourceLane::Timer after);
  // Takes the first sample of the counters (blocks for at least 120 ms: run
  // it on the counters' lane) and queues GPU detection, the GPU read and the
  // disks on the sources' lane. When the processors report no clock of their
  // own, the CPU clock query is scheduled here.
  void prime();
  // Waits until the calls already queued on the sources' lane have settled
  // (at most until their deadlines): after `prime`, for a caller that wants
  // its first snapshot whole (the probes).
  void wait_for_queued_sources();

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
  // The detected adapter; until a detection has succeeded one runs on the
  // sources' lane and is waited for (at most until its deadline; the failed
  // detection's record when it is written off or stalled).
  records::GpuInfo detect_gpu();
  // GPU rows no older than the cache time, waited for on the calling thread
  // (GpuTelemetryReader::read).
  std::vector<GpuTelemetry> read_gpu_telemetry();
  // The last GPU rows without waiting on a source; a stale answer has a
  // fresh read queued (GpuTelemetryReader::read_without_waiting).
  std::vector<GpuTelemetry> read_gpu_telemetry_without_waiting();
  // GPU rows no older than the cache time, handed to `done` at once or from
  // the sources' lane (GpuTelemetryReader::read_fresh).
  void read_fresh_gpu_telemetry(std::function<void(const std::vector<GpuTelemetry>&)> done);
  // True when the GPU rows are younger than the cache time.
  bool gpu_telemetry_fresh() const;
  SessionBlocks record_session_stats(std::optional<double> gpu_temp, std::optional<double> gpu_load,
                                     std::optional<double> cpu_temp, double cpu_usage);

  // The readers of one snapshot; `history_record` keeps the samples. They
  // read memory only, so a slow or hung source never holds the caller: the
  // kernel's counters as the last `sample_counters` left them, the ping and
  // the CPU clock query's values, the GPU rows and the disks from caches
  // that the sources' lane refreshes (GPU rows older than 2 s, disks older
  // than 30 s), GPU detection handed to the lane until it has succeeded.
  //
  // Before the first sample of the counters the CPU load and the memory are
  // no readings (kept out of the session statistics and the history), the
  // temperature is absent, the clock is the query's or 0 and the rates are
  // 0; before `prime` has read them the processor's model is "(unknown)" and
  // the adapter the failed detection's.
  RigReaders readers(std::function<void(std::string_view metric, double value)> history_record);

  // Hands `done` one snapshot of `readers` (made by `readers` above) whose
  // GPU rows are younger than the cache time: taken at once on the calling
  // thread while they are, else on the sources' lane once a fresh read has
  // settled (one read for every caller waiting meanwhile; no rows when the
  // read misses its deadline or its source is stalled).
  void fresh_snapshot(std::shared_ptr<const RigReaders> readers, std::function<void(records::SystemSnapshot)> done);

  // The sources' lane, for tests and the thread list.
  const SourceLane& source_lane() const { return source_lane_; }
  // Stops the sources' lane (SourceLane::stop), for owners being destroyed.
  void stop_sources() { source_lane_.stop(); }

 private:
  // Refreshes the sampler: the load since its previous refresh. Only
  // `sample_counters` calls it, so every reader sees one sample's interval.
  double cpu_usage_pct();
  void start_clock_query();

  platform::Clock& clock_;
  const platform::Sources& sources_;
  platform::NvmlHandle& nvml_;
  std::string ping_target_;
  std::once_flag cpu_brand_once_;
  std::string cpu_brand_;
  std::atomic<bool> cpu_brand_read_{false};

  // Before the caches and refreshers whose calls it runs; the destructor
  // stops it before they go.
  SourceLane source_lane_;
  SourceLane::Source gpu_detection_;
  SourceLane::Source gpu_readings_;
  SourceLane::Source disk_sizes_;
  std::mutex timer_mutex_;
  SourceLane::Timer after_;  // set by `start`

  CpuSampler cpu_sampler_;
  CachedValue<std::uint32_t> cpu_clock_cache_;
  CachedValue<double> cpu_temperature_cache_;
  CachedValue<std::uint32_t> ping_cache_;
  Refresher<std::uint32_t> ping_refresher_;
  Refresher<double> cpu_temperature_refresher_;
  Refresher<std::uint32_t> cpu_clock_refresher_;
  NetworkSampler network_;
  GpuDetector gpu_detector_;
  AmdReader amd_;
  GpuTelemetryReader gpu_telemetry_;
  SessionStats session_;
  LaneCache<DiskReadings> disks_;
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
