// One round of rig readings folded into a SystemSnapshot, the session
// statistics and the daily history. The readers come in as functions so the
// assembly can be driven with fakes; `process_rig_readers` binds the real
// ones. `assemble_rig_health` is as thread-safe as the readers it is given.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/host.hpp"
#include "records/page_records.hpp"
#include "system/network.hpp"
#include "system/session_stats.hpp"
#include "system/telemetry.hpp"

namespace vyk::system {

struct RigReaders {
  std::function<records::GpuInfo()> detect_gpu;
  std::function<std::pair<double, double>()> system_disk_gb;  // (free, total) GiB
  std::function<std::vector<GpuTelemetry>()> read_gpu_telemetry;
  // Nothing when there is no reading yet.
  std::function<std::optional<double>()> cpu_usage_pct;
  std::function<std::optional<double>()> cpu_temp_c;
  std::function<SessionBlocks(std::optional<double>, std::optional<double>, std::optional<double>, double)>
      record_session_stats;
  std::function<NetSample()> sample_network;
  std::function<std::string()> host_name;
  std::function<std::uint64_t()> system_uptime_seconds;
  std::function<std::uint64_t()> process_uptime_seconds;
  std::function<std::string()> cpu_brand;
  // Nothing when there is no reading yet.
  std::function<std::optional<platform::MemoryStatus>()> memory_status;
  std::function<std::uint32_t()> cpu_freq_mhz;
  std::function<std::vector<records::DiskInfo>()> list_disks;
  std::function<void(std::string_view metric, double value)> history_record;
};

// The largest value over the present ones, NaN never replacing a number and
// a number replacing NaN; nothing when no value is present. Pure.
std::optional<double> max_present(const std::vector<std::optional<double>>& values);

// "disk_{mount without '/', ':' and '\'}_used_pct". Pure.
std::string disk_metric_name(std::string_view mount);

// Calls the readers in their fixed order and records the history samples.
// A CPU load with no reading gets the statistics' no-reading block (current
// -1) and memory with no reading shows as 0; neither is recorded.
records::SystemSnapshot assemble_rig_health(const RigReaders& readers);

}  // namespace vyk::system
