/*
 * Builds one SystemSnapshot from a set of reader functions, calling them in a fixed order. The GPU
 * rows are folded into the hottest temperature, the highest load, summed VRAM and the top clocks.
 * The temperatures and loads go through the session statistics, which supply the snapshot's
 * blocks. Last, each metric that had a reading is passed to the history callback, using
 * max_present and disk_metric_name, which are pure.
 */
#include "system/rig_health.hpp"

#include <cmath>
#include <limits>

#include "history/history_store.hpp"
#include "system/byte_units.hpp"
#include "system/cpu_load.hpp"
#include "system/cpu_temp.hpp"
#include "system/disks.hpp"
#include "system/gpu.hpp"
#include "system/host.hpp"
#include "system/process_start.hpp"
#include "text/numbers.hpp"

namespace vyk::system {
namespace {

struct GpuFigures {
  std::optional<double> hottest;
  std::optional<double> busiest;
  std::uint32_t vram_used_mb = 0;
  std::uint32_t vram_total_mb = 0;
  std::uint32_t gpu_clock_mhz = 0;
  std::uint32_t mem_clock_mhz = 0;
};

// An absent figure counts as 0 MB in the sums.
std::uint32_t as_mb(const std::optional<double>& value) {
  return value ? text::saturate_u32(*value) : 0;
}

// Only temperature and load are folded here; VRAM and clocks stay 0 until add_memory_and_clocks
// runs.
GpuFigures fold_rows(const std::vector<GpuTelemetry>& rows) {
  GpuFigures figures;
  std::vector<std::optional<double>> temperatures;
  std::vector<std::optional<double>> loads;
  for (const auto& row : rows) {
    temperatures.push_back(row.temperature_c);
    loads.push_back(row.utilization_pct);
  }
  figures.hottest = max_present(temperatures);
  figures.busiest = max_present(loads);
  return figures;
}

void add_memory_and_clocks(GpuFigures& figures, const std::vector<GpuTelemetry>& rows) {
  for (const auto& row : rows) {
    // 32-bit sums that wrap, as the snapshot's fields are 32-bit.
    figures.vram_used_mb += as_mb(row.memory_used_mb);
    figures.vram_total_mb += as_mb(row.memory_total_mb);
    // Clocks take the highest row, not a sum: rows at 1500 and 1800 MHz give 1800.
    if (row.graphics_clock_mhz) figures.gpu_clock_mhz = std::max(figures.gpu_clock_mhz, *row.graphics_clock_mhz);
    if (row.memory_clock_mhz) figures.mem_clock_mhz = std::max(figures.mem_clock_mhz, *row.memory_clock_mhz);
  }
}

}  // namespace

std::optional<double> max_present(const std::vector<std::optional<double>>& values) {
  std::optional<double> best;
  for (const auto& value : values) {
    if (!value) continue;
    // A NaN is kept only until a number arrives: {NaN, 3, 5} goes NaN, 3, 5, while {3, NaN} stays
    // 3, as NaN > 3 is false.
    if (!best || (std::isnan(*best) && !std::isnan(*value)) || *value > *best) best = *value;
  }
  return best;
}

std::string disk_metric_name(std::string_view mount) {
  std::string name = "disk_";
  // Separators are dropped, not replaced: "/home" gives disk_home_used_pct, "C:\" gives
  // disk_C_used_pct and "/" gives disk__used_pct.
  for (char c : mount) {
    if (c != '/' && c != ':' && c != '\\') name += c;
  }
  name += "_used_pct";
  return name;
}

records::SystemSnapshot assemble_rig_health(const RigReaders& readers) {
  records::SystemSnapshot snapshot;
  snapshot.gpu = readers.detect_gpu();
  std::tie(snapshot.disk_free_gb, snapshot.disk_total_gb) = readers.system_disk_gb();
  const auto rows = readers.read_gpu_telemetry();
  GpuFigures gpu = fold_rows(rows);
  const std::optional<double> cpu_usage = readers.cpu_usage_pct();
  const auto cpu_temp = readers.cpu_temp_c();

  // The statistics take a load that is not a number as no reading.
  const SessionBlocks blocks = readers.record_session_stats(
      gpu.hottest, gpu.busiest, cpu_temp, cpu_usage.value_or(std::numeric_limits<double>::quiet_NaN()));
  // The snapshot's four blocks come from the statistics, not from the raw readings.
  snapshot.gpu_temp = blocks.gpu_temp;
  snapshot.gpu_usage = blocks.gpu_usage;
  snapshot.cpu_temp = blocks.cpu_temp;
  snapshot.cpu_usage = blocks.cpu_usage;

  add_memory_and_clocks(gpu, rows);
  snapshot.vram_used_mb = gpu.vram_used_mb;
  snapshot.vram_total_mb = gpu.vram_total_mb;
  snapshot.gpu_clock_mhz = gpu.gpu_clock_mhz;
  snapshot.mem_clock_mhz = gpu.mem_clock_mhz;

  const NetSample network = readers.sample_network();
  snapshot.net_up_kbps = network.up_kbps;
  snapshot.net_down_kbps = network.down_kbps;
  snapshot.net_ping_ms = network.ping_ms;

  snapshot.hostname = readers.host_name();
  snapshot.uptime_seconds = readers.system_uptime_seconds();
  snapshot.vyk_zelt_uptime_seconds = readers.process_uptime_seconds();
  snapshot.cpu_model = readers.cpu_brand();

  const std::optional<platform::MemoryStatus> read_memory = readers.memory_status();
  // No reading gives a zero status, which the guard below turns into 0 % used.
  const platform::MemoryStatus memory = read_memory.value_or(platform::MemoryStatus{});
  const auto total = static_cast<double>(memory.total_bytes);
  // With 16 GiB total and 4 GiB available, the used share below is (16 − 4) / 16 × 100 = 75 %.
  snapshot.ram_total_gb = total / kGibibyte;
  // In floating point: a container can report more available than total.
  snapshot.ram_used_pct =
      memory.total_bytes == 0 ? 0.0 : (total - static_cast<double>(memory.available_bytes)) / total * 100.0;

  // A NaN or absent hottest temperature never marks the rig throttled.
  snapshot.is_throttled = gpu.hottest && *gpu.hottest >= records::kThrottleCelsius;
  snapshot.cpu_freq_mhz = readers.cpu_freq_mhz();
  snapshot.disks = readers.list_disks();

  const auto& record = readers.history_record;
  // Only readings that exist are recorded: an absent GPU, CPU or memory reading leaves its metric
  // out of the history rather than storing 0.
  if (gpu.hottest) record("gpu_temp", *gpu.hottest);
  if (gpu.busiest) record("gpu_util", *gpu.busiest);
  if (cpu_usage) record("cpu_util", *cpu_usage);
  if (cpu_temp) record("cpu_temp", *cpu_temp);
  if (read_memory) record("ram_used_pct", snapshot.ram_used_pct);
  // With no VRAM total no share can be computed, so the metric is skipped.
  if (snapshot.vram_total_mb != 0) {
    record("vram_used_pct",
           static_cast<double>(snapshot.vram_used_mb) / static_cast<double>(snapshot.vram_total_mb) * 100.0);
  }
  // Zero rates, as a first sample gives, are not recorded.
  if (snapshot.net_down_kbps > 0) record("net_down_kbps", snapshot.net_down_kbps);
  if (snapshot.net_up_kbps > 0) record("net_up_kbps", snapshot.net_up_kbps);
  if (snapshot.net_ping_ms) record("net_ping_ms", static_cast<double>(*snapshot.net_ping_ms));
  for (const auto& disk : snapshot.disks) {
    // Disks reporting no size are skipped rather than divided by zero.
    if (disk.total_gb > 0) {
      record(disk_metric_name(disk.mount), (disk.total_gb - disk.free_gb) / disk.total_gb * 100.0);
    }
  }
  return snapshot;
}

}  // namespace vyk::system
