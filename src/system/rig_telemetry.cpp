#include "system/rig_telemetry.hpp"

#include <fmt/format.h>

#include "platform/host.hpp"
#include "platform/source_names.hpp"
#include "system/disks.hpp"
#include "system/host.hpp"
#include "system/process_start.hpp"

namespace vyk::system {
namespace {

constexpr std::chrono::seconds kDisksFreshFor{30};

}  // namespace

RigTelemetry::RigTelemetry(platform::Clock& clock, const platform::Sources& sources, platform::NvmlHandle& nvml,
                           std::string ping_target, SpawnDaemon spawn)
    : clock_(clock),
      sources_(sources),
      nvml_(nvml),
      ping_target_(std::move(ping_target)),
      spawn_(std::move(spawn)),
      cpu_sampler_(sources.read_cpu_ticks, sources.read_cpu_frequencies_mhz, clock),
      network_(sources.read_interface_counters, ping_cache_, clock),
      gpu_detector_(*sources.gpu_adapter_queries, clock),
      amd_([&sources] { return sources.read_amd_gpus(); }),
      gpu_telemetry_(
          GpuTelemetrySources{
              .nvml =
                  [this] {
                    const auto* nvml = nvml_.get();
                    return nvml != nullptr ? read_nvml_rows(*nvml) : std::vector<GpuTelemetry>{};
                  },
              .nvidia_smi = [] { return read_nvidia_smi_rows(); },
              .amd = [this] { return amd_source_rows(amd_.read(), [this] { return detect_gpu(); }); },
              .engine_counters =
                  [this] { return engine_source_rows(sources_.read_gpu_engines(), [this] { return detect_gpu(); }); },
          },
          clock),
      disks_(
          [] {
            return Disks{system_disk_gb(), list_disks()};
          },
          clock, kDisksFreshFor) {}

void RigTelemetry::start_daemons() {
  std::call_once(daemons_once_, [this] {
    spawn_("vyk-ping-daemon", kNetworkLogTarget, "failed to spawn ping daemon", [this] {
      Refresher<std::uint32_t>(ping_cache_, ping_refresh([this] { return ping_once(ping_target_); }), clock_)
          .run(kNetworkLogTarget);
    });
    const auto& names = platform::kSourceNames;
    spawn_(names.cpu_temp_thread, kInfoLogTarget,
           fmt::format("failed to spawn CPU temp {} daemon", names.thermal_zone_query), [this] {
             Refresher<double>(cpu_temperature_cache_,
                               cpu_temp_refresh([this] { return thermal_zone_reading(sources_.read_thermal_zones()); }),
                               clock_)
                 .run(kInfoLogTarget);
           });
  });
}

void RigTelemetry::start_clock_daemon() {
  std::call_once(clock_daemon_once_, [this] {
    const auto& names = platform::kSourceNames;
    spawn_(names.cpu_freq_thread, kInfoLogTarget,
           fmt::format("failed to spawn CPU freq {} daemon", names.cpu_clock_query), [this] {
             Refresher<std::uint32_t>(
                 cpu_clock_cache_, cpu_clock_refresh([this] { return sources_.read_cpu_clock_fallback_mhz(); }), clock_)
                 .run(kInfoLogTarget);
           });
  });
}

void RigTelemetry::prime() {
  cpu_brand();
  detect_gpu();
  sample_counters();
  read_gpu_telemetry();
  refresh_disks();
}

void RigTelemetry::sample_counters() {
  const std::unique_lock one_at_a_time(sampling_, std::try_to_lock);
  if (!one_at_a_time.owns_lock()) return;
  Counters counters;
  counters.cpu_usage_pct = cpu_usage_pct();
  counters.cpu_temp_c = cpu_temp_c();
  counters.processors_mhz = cpu_sampler_.frequency_mhz([this] {
    // The processors report no clock: the fallback's daemon keeps one, read
    // with the snapshot.
    start_clock_daemon();
    return 0u;
  });
  counters.memory = sources_.read_memory_status();
  const NetSample network = network_.sample();
  counters.up_kbps = network.up_kbps;
  counters.down_kbps = network.down_kbps;
  counters_.set(counters);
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
    // The processors report no clock: the fallback's daemon keeps one.
    start_clock_daemon();
    return cpu_clock_cache_.get().value_or(0);
  });
}

const std::string& RigTelemetry::cpu_brand() {
  std::call_once(cpu_brand_once_, [this] {
    cpu_brand_ = system::cpu_brand();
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
  return gpu_detector_.detect();
}

std::vector<GpuTelemetry> RigTelemetry::read_gpu_telemetry() {
  return gpu_telemetry_.read();
}

std::vector<GpuTelemetry> RigTelemetry::read_gpu_telemetry_without_waiting(
    const std::function<void(std::function<void()>)>& refresh) {
  return gpu_telemetry_.read_without_waiting(refresh);
}

void RigTelemetry::read_fresh_gpu_telemetry(const Lane& lane,
                                            std::function<void(const std::vector<GpuTelemetry>&)> done) {
  gpu_telemetry_.read_fresh(lane, std::move(done));
}

SessionBlocks RigTelemetry::record_session_stats(std::optional<double> gpu_temp, std::optional<double> gpu_load,
                                                 std::optional<double> cpu_temp, double cpu_usage) {
  return session_.record(gpu_temp, gpu_load, cpu_temp, cpu_usage);
}

void RigTelemetry::refresh_disks() {
  disks_.refresh();
}

RigReaders RigTelemetry::readers(std::function<void(std::string_view metric, double value)> history_record,
                                 const Lane& lane) {
  return {
      [this, lane] { return gpu_detector_.detect_without_waiting(lane); },
      [this, lane] { return disks_.read(lane).system_gb; },
      [this, lane] { return read_gpu_telemetry_without_waiting(lane); },
      [this] { return sampled_cpu_usage_pct(); },
      [this]() -> std::optional<double> {
        const auto counters = counters_.get();
        if (!counters) return std::nullopt;
        return counters->cpu_temp_c;
      },
      [this](std::optional<double> gpu_temp, std::optional<double> gpu_load, std::optional<double> cpu_temp,
             double cpu_usage) { return record_session_stats(gpu_temp, gpu_load, cpu_temp, cpu_usage); },
      [this] {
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
        if (counters && counters->processors_mhz != 0) return counters->processors_mhz;
        return cpu_clock_cache_.get().value_or(0);
      },
      [this, lane] { return disks_.read(lane).list; },
      std::move(history_record),
  };
}

}  // namespace vyk::system
