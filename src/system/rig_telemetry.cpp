/*
 * Wires the rig's telemetry together. The constructor registers one named source per blocking
 * query on a single SourceLane and gives each refresher, reader and cache its source and deadline.
 * start and start_clock_query hand out the scheduler's timer, which is shared state:
 * start_clock_query does nothing until start has stored it. prime and sample_counters read the
 * kernel's counters into the Counters cache, and readers builds snapshot functions that only read
 * these caches.
 */
#include "system/rig_telemetry.hpp"

#include <fmt/format.h>

#include "platform/host.hpp"
#include "platform/source_names.hpp"
#include "system/disks.hpp"
#include "system/host.hpp"
#include "system/process_start.hpp"

namespace vyk::system {
namespace {

// Disk readings younger than this are served from the cache.
constexpr std::chrono::seconds kDisksFreshFor{30};

}  // namespace

RigTelemetry::RigTelemetry(platform::Clock& clock, const platform::Sources& sources, platform::NvmlHandle& nvml,
                           std::string ping_target, SourceDeadlines deadlines, SlowQueries slow)
    : clock_(clock),
      sources_(sources),
      nvml_(nvml),
      ping_target_(std::move(ping_target)),
      source_lane_("vyk-sources", clock, kTelemetryLogTarget),
      gpu_detection_(source_lane_.add_source("GPU detection", deadlines.gpu_detection)),
      gpu_readings_(source_lane_.add_source("GPU readings", deadlines.gpu_readings)),
      disk_sizes_(source_lane_.add_source("disk sizes", deadlines.disks)),
      cpu_sampler_(sources.read_cpu_ticks, sources.read_cpu_frequencies_mhz, clock),
      ping_refresher_(ping_cache_, ping_refresh([this, ping = std::move(slow.ping), limit = deadlines.ping] {
                        // The injected ping wins when set; either way the ping source's deadline
                        // is also the tool's limit, and the target is read on each query.
                        return ping ? ping(ping_target_, limit) : ping_once(ping_target_, limit);
                      }),
                      source_lane_.add_source("ping", deadlines.ping)),
      cpu_temperature_refresher_(
          cpu_temperature_cache_,
          cpu_temp_refresh([this] { return thermal_zone_reading(sources_.read_thermal_zones()); }),
          source_lane_.add_source(fmt::format("CPU temperature {} query", platform::kSourceNames.thermal_zone_query),
                                  deadlines.cpu_queries)),
      cpu_clock_refresher_(
          cpu_clock_cache_, cpu_clock_refresh([this] { return sources_.read_cpu_clock_fallback_mhz(); }),
          source_lane_.add_source(fmt::format("CPU clock {} query", platform::kSourceNames.cpu_clock_query),
                                  deadlines.cpu_queries)),
      network_(sources.read_interface_counters, ping_cache_, clock),
      gpu_detector_(*sources.gpu_adapter_queries, clock),
      amd_([&sources] { return sources.read_amd_gpus(); }),
      gpu_telemetry_(
          GpuTelemetrySources{
              .nvml =
                  [this] {
                    const auto* nvml = nvml_.get();
                    // With no NVML handle this source gives no rows.
                    return nvml != nullptr ? read_nvml_rows(*nvml) : std::vector<GpuTelemetry>{};
                  },
              .nvidia_smi =
                  [nvidia_smi = std::move(slow.nvidia_smi), limit = deadlines.gpu_readings] {
                    return nvidia_smi ? nvidia_smi(limit) : read_nvidia_smi_rows(limit);
                  },
              .amd = [this] { return amd_source_rows(amd_.read(), [this] { return detect_gpu(); }); },
              .engine_counters =
                  [this] { return engine_source_rows(sources_.read_gpu_engines(), [this] { return detect_gpu(); }); },
          },
          clock, gpu_readings_),
      disks_(slow.disks ? std::move(slow.disks) : std::function<DiskReadings()>([] {
               // By default one query reads the system disk's size and the disk list together, so
               // both halves of the cache come from the same query.
               return DiskReadings{system_disk_gb(), list_disks()};
             }),
             clock, kDisksFreshFor, disk_sizes_) {}

// The lane stops while every member its queued calls use is still alive.
RigTelemetry::~RigTelemetry() {
  source_lane_.stop();
}

void RigTelemetry::start(SourceLane::Timer after) {
  {
    std::lock_guard lock(timer_mutex_);
    // Checked and set under the same lock, so of two racing calls only one goes on.
    if (after_) return;
    after_ = after;
  }
  source_lane_.set_timer(after);
  ping_refresher_.start(after);
  cpu_temperature_refresher_.start(std::move(after));
}

void RigTelemetry::start_clock_query() {
  SourceLane::Timer after;
  {
    std::lock_guard lock(timer_mutex_);
    // Copied under the lock; before start the copy is empty and nothing is scheduled.
    after = after_;
  }
  if (after) cpu_clock_refresher_.start(std::move(after));
}

void RigTelemetry::prime() {
  // The model is read first so the readers' brand lambda finds it set; the first counters sample
  // sets the CPU and network baselines that later samples measure from.
  cpu_brand();
  sample_counters();
  gpu_detector_.detect_without_waiting(gpu_detection_);
  gpu_telemetry_.read_without_waiting();
  disks_.read();
}

void RigTelemetry::sample_counters() {
  // A call that finds another sample running returns at once instead of queueing behind it.
  const std::unique_lock one_at_a_time(sampling_, std::try_to_lock);
  if (!one_at_a_time.owns_lock()) return;
  Counters counters;
  counters.cpu_usage_pct = cpu_usage_pct();
  counters.cpu_temp_c = cpu_temp_c();
  counters.processors_mhz = cpu_sampler_.frequency_mhz([this] {
    // The processors report no clock: the fallback's query keeps one, read
    // with the snapshot.
    start_clock_query();
    // Returning 0 leaves processors_mhz at 0, which sends the readers' clock lambda to the
    // fallback's cache.
    return 0u;
  });
  counters.memory = sources_.read_memory_status();
  const NetSample network = network_.sample();
  counters.up_kbps = network.up_kbps;
  counters.down_kbps = network.down_kbps;
  // All fields are published in one set, so the readers never mix two samples.
  counters_.set(counters);
}

void RigTelemetry::fresh_snapshot(std::shared_ptr<const RigReaders> readers,
                                  std::function<void(records::SystemSnapshot)> done) {
  // The rows handed to the callback are ignored; the captured readers stay alive until the
  // callback runs, possibly on the sources' lane.
  read_fresh_gpu_telemetry([readers = std::move(readers), done = std::move(done)](const std::vector<GpuTelemetry>&) {
    // The readers' GPU rows now come from the cache the read has just filled.
    done(assemble_rig_health(*readers));
  });
}

void RigTelemetry::wait_for_queued_sources() {
  // The lane runs its calls in order: once this one has settled, so have
  // those before it.
  (void)disk_sizes_.call<bool>([] { return true; }, false);
}

double RigTelemetry::cpu_usage_pct() {
  return cpu_sampler_.usage_pct();
}

std::optional<double> RigTelemetry::sampled_cpu_usage_pct() const {
  const auto counters = counters_.get();
  if (!counters) return std::nullopt;
  return counters->cpu_usage_pct;
}

std::uint32_t RigTelemetry::cpu_freq_mhz() {
  return cpu_sampler_.frequency_mhz([this] {
    // The processors report no clock: the fallback's query keeps one.
    start_clock_query();
    // Unlike sample_counters, this reads the clock cache directly and gives 0 until the query has
    // stored a value.
    return cpu_clock_cache_.get().value_or(0);
  });
}

const std::string& RigTelemetry::cpu_brand() {
  std::call_once(cpu_brand_once_, [this] {
    cpu_brand_ = system::cpu_brand();
    // The release store pairs with the acquire load in the readers' brand lambda, so a reader that
    // sees true also sees the finished string.
    cpu_brand_read_.store(true, std::memory_order_release);
  });
  return cpu_brand_;
}

std::optional<double> RigTelemetry::cpu_temp_c() {
  return cpu_temp_from(
      CpuTempSources{sources_.read_temperature_components, &cpu_temperature_cache_, sources_.read_hwinfo_cpu_temp});
}

NetSample RigTelemetry::sample_network() {
  return network_.sample();
}

records::GpuInfo RigTelemetry::detect_gpu() {
  // Once a detection has succeeded, its stored result is returned without touching the lane.
  if (auto detected = gpu_detector_.detected()) return std::move(*detected);
  return gpu_detection_.call<records::GpuInfo>([this] { return gpu_detector_.detect(); }, failed_gpu_info());
}

std::vector<GpuTelemetry> RigTelemetry::read_gpu_telemetry() {
  return gpu_telemetry_.read();
}

std::vector<GpuTelemetry> RigTelemetry::read_gpu_telemetry_without_waiting() {
  return gpu_telemetry_.read_without_waiting();
}

void RigTelemetry::read_fresh_gpu_telemetry(std::function<void(const std::vector<GpuTelemetry>&)> done) {
  gpu_telemetry_.read_fresh(std::move(done));
}

bool RigTelemetry::gpu_telemetry_fresh() const {
  return gpu_telemetry_.fresh().has_value();
}

SessionBlocks RigTelemetry::record_session_stats(std::optional<double> gpu_temp, std::optional<double> gpu_load,
                                                 std::optional<double> cpu_temp, double cpu_usage) {
  return session_.record(gpu_temp, gpu_load, cpu_temp, cpu_usage);
}

RigReaders RigTelemetry::readers(std::function<void(std::string_view metric, double value)> history_record) {
  // Positional initialisation: the lambdas must stay in RigReaders' field order, or functions of
  // matching types would swap without a compile error.
  return {
      [this] { return gpu_detector_.detect_without_waiting(gpu_detection_); },
      [this] { return disks_.read().system_gb; },
      [this] { return read_gpu_telemetry_without_waiting(); },
      [this] { return sampled_cpu_usage_pct(); },
      [this]() -> std::optional<double> {
        // The temperature comes from the last counters sample, not a fresh sensor read.
        const auto counters = counters_.get();
        if (!counters) return std::nullopt;
        return counters->cpu_temp_c;
      },
      [this](std::optional<double> gpu_temp, std::optional<double> gpu_load, std::optional<double> cpu_temp,
             double cpu_usage) { return record_session_stats(gpu_temp, gpu_load, cpu_temp, cpu_usage); },
      [this] {
        // Rates come from the Counters cache rather than network_.sample(), so a snapshot never
        // moves the network baseline; the ping comes straight from its cache.
        NetSample sample;
        if (const auto counters = counters_.get()) {
          sample.up_kbps = counters->up_kbps;
          sample.down_kbps = counters->down_kbps;
        }
        sample.ping_ms = ping_cache_.get();
        return sample;
      },
      [] { return host_name(); },
      [] { return platform::read_system_uptime_seconds(); },
      [this] { return seconds_since_process_start(clock_); },
      [this] {
        // Until cpu_brand() has run, the brand built from no reading is returned instead of the
        // empty string.
        if (!cpu_brand_read_.load(std::memory_order_acquire)) return cpu_brand_from(std::nullopt);
        return cpu_brand_;
      },
      [this]() -> std::optional<platform::MemoryStatus> {
        const auto counters = counters_.get();
        if (!counters) return std::nullopt;
        return counters->memory;
      },
      [this] {
        const auto counters = counters_.get();
        // A processor clock of 0 means none was reported, so the fallback query's cache answers,
        // or 0 when it is empty.
        if (counters && counters->processors_mhz != 0) return counters->processors_mhz;
        return cpu_clock_cache_.get().value_or(0);
      },
      [this] { return disks_.read().list; },
      std::move(history_record),
  };
}

}  // namespace vyk::system
