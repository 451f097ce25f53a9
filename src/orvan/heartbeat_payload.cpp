/*
 * Assembles the heartbeat record from a set of reader callbacks: build_heartbeat_payload calls
 * each reader once and then fills the payload from their results, and rig_heartbeat_readers binds
 * those readers to the rig telemetry, the frame-rate tracker and the clock.
 */
#include "orvan/heartbeat_payload.hpp"

#include <cmath>

#include "build_settings.hpp"
#include "system/host.hpp"
#include "system/process_start.hpp"
#include "system/rig_health.hpp"

namespace vyk::orvan {

std::uint64_t whole_hours(std::uint64_t seconds) {
  // Truncates: 7199 seconds gives 1.
  return seconds / 3600;
}

double ram_used_pct(const platform::MemoryStatus& memory) {
  // A zero total would divide by zero, so it reports 0. Example: 16 GiB total with 4 GiB available
  // gives 75.
  if (memory.total_bytes == 0) return 0.0;
  const auto total = static_cast<double>(memory.total_bytes);
  const auto available = static_cast<double>(memory.available_bytes);
  return (total - available) / total * 100.0;
}

std::optional<bool> is_throttled(const std::vector<system::GpuTelemetry>& rows) {
  std::vector<std::optional<double>> temperatures;
  temperatures.reserve(rows.size());
  for (const auto& row : rows) temperatures.push_back(row.temperature_c);
  // The rows' temperatures, missing ones included, go to max_present; no result gives nullopt,
  // otherwise the result is compared with kThrottleCelsius.
  const auto hottest = system::max_present(temperatures);
  if (!hottest) return std::nullopt;
  return *hottest >= records::kThrottleCelsius;  // false for NaN
}

records::HeartbeatPayload build_heartbeat_payload(const HeartbeatReaders& readers, std::string rig_id,
                                                  std::optional<std::string> user_id,
                                                  std::uint64_t hours_since_last_service) {
  // Every reader runs once, in this order, before any field is set.
  const records::GpuInfo gpu = readers.detect_gpu();
  const std::vector<system::GpuTelemetry> rows = readers.read_gpu_telemetry();
  std::string hostname = readers.host_name();
  const std::optional<double> cpu_temp = readers.cpu_temp_c();
  const double cpu_usage = readers.cpu_usage_pct();
  const platform::MemoryStatus memory = readers.memory_status();
  const std::uint64_t session_seconds = readers.session_seconds();
  const std::optional<double> ui_fps = readers.ui_fps();

  // GPU temperature, utilization and clock come from the first row only, while is_throttled looks
  // at every row; with no rows those three stay empty.
  const system::GpuTelemetry* first = rows.empty() ? nullptr : &rows.front();

  records::HeartbeatPayload payload;
  payload.rig_id = std::move(rig_id);
  payload.user_id = std::move(user_id);
  payload.hostname = std::move(hostname);
  payload.gpu_model = gpu.model;
  payload.gpu_vendor = gpu.vendor;
  payload.vram_mb = gpu.vram_mb;
  payload.app_version = std::string(build::version);
  payload.gpu_temp_c = first ? first->temperature_c : std::nullopt;
  payload.cpu_temp_c = cpu_temp;
  payload.gpu_util_pct = first ? first->utilization_pct : std::nullopt;
  payload.cpu_util_pct = cpu_usage;
  payload.ram_used_pct = ram_used_pct(memory);
  payload.gpu_clock_mhz = first ? first->graphics_clock_mhz : std::nullopt;
  payload.is_throttled = is_throttled(rows);
  // These values are fixed: care_subscribed false, phase idle, gate off.
  payload.care_subscribed = false;
  payload.hours_since_last_service = hours_since_last_service;
  payload.session_seconds = session_seconds;
  payload.ui_fps = ui_fps;
  payload.phase = "idle";
  payload.gate = "off";
  // The remaining mining keys keep their zero values: this program mines nothing.
  return payload;
}

HeartbeatReaders rig_heartbeat_readers(system::RigTelemetry& telemetry, const system::UiFrameRate& ui_frame_rate,
                                       const platform::Clock& clock) {
  // Each lambda that captures holds a reference to telemetry, ui_frame_rate or clock, so those
  // must outlive the returned readers; host_name and read_memory_status need no capture.
  return {
      [&telemetry] { return telemetry.detect_gpu(); },
      [&telemetry] { return telemetry.read_gpu_telemetry(); },
      [] { return system::host_name(); },
      [&telemetry] { return telemetry.cpu_temp_c(); },
      // The load of the last counter sample, the one the snapshot shows.
      [&telemetry] { return telemetry.sampled_cpu_usage_pct().value_or(0.0); },
      [] { return platform::read_memory_status(); },
      [&clock] { return system::seconds_since_process_start(clock); },
      [&ui_frame_rate] { return ui_frame_rate.last(); },
  };
}

}  // namespace vyk::orvan
