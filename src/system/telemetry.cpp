/*
 * Builds GpuTelemetry rows from four kinds of GPU source, and picks the first source that gives
 * any row. The nvidia-smi path runs the tool with a fixed CSV query, converts its output to valid
 * UTF-8 and parses one row per line. The library path asks NVML about each device by index. The
 * AMD path folds all adapters into one row of per-field maxima. The engine-counter path sums the
 * render load into one row. GpuTelemetryReader::probe calls the configured sources in that order
 * and returns the first list that is not empty.
 */
#include "system/telemetry.hpp"

#include <algorithm>

#include "json/utf8.hpp"
#include "log/logging.hpp"
#include "platform/process.hpp"
#include "platform/sources.hpp"
#include "system/byte_units.hpp"
#include "system/gpu.hpp"
#include "text/numbers.hpp"
#include "text/split.hpp"

namespace vyk::system {
namespace {

// A missing column, an empty field or a field containing "N/A" or "Not Supported" gives nullopt
// instead of 0, so the reading stays absent. Any other field is left to text::parse_f64.
std::optional<double> smi_number(const std::vector<std::string_view>& fields, std::size_t position) {
  if (position >= fields.size()) return std::nullopt;
  const std::string_view field = fields[position];
  if (field.empty() || field.find("N/A") != std::string_view::npos ||
      field.find("Not Supported") != std::string_view::npos) {
    return std::nullopt;
  }
  return text::parse_f64(field);
}

std::optional<std::uint32_t> smi_clock(const std::vector<std::string_view>& fields, std::size_t position) {
  auto value = smi_number(fields, position);
  if (!value) return std::nullopt;
  return text::saturate_u32(*value);
}

// Takes the largest value among the adapters that have the reading and ignores the ones that do
// not. For example, temperatures of 60, none and 72 give 72; the result is nullopt only when no
// adapter has the reading.
template <typename T, typename Member>
std::optional<T> largest(const std::vector<AmdGpu>& gpus, Member member) {
  std::optional<T> best;
  for (const auto& gpu : gpus) {
    const auto& value = gpu.*member;
    if (value && (!best || *value > *best)) best = *value;
  }
  return best;
}

std::optional<double> memory_total_of(const records::GpuInfo& detected) {
  // A vram_mb of 0 counts as unknown, not as an adapter with no memory.
  if (detected.vram_mb == 0) return std::nullopt;
  return static_cast<double>(detected.vram_mb);
}

std::optional<double> as_double(std::optional<unsigned> value) {
  if (!value) return std::nullopt;
  return static_cast<double>(*value);
}

}  // namespace

// The order of the query columns fixes the field positions 0 to 9 that parse_nvidia_smi_line
// reads.
std::vector<std::string> nvidia_smi_command() {
  return {"nvidia-smi",
          "--query-gpu=index,name,temperature.gpu,utilization.gpu,memory.used,memory.total,power.draw,fan.speed,"
          "clocks.gr,clocks.mem",
          "--format=csv,noheader,nounits"};
}

std::vector<GpuTelemetry> parse_nvidia_smi_line(std::string_view output) {
  std::vector<GpuTelemetry> rows;
  for (std::string_view line : text::split(output, '\n')) {
    // Strips the carriage return that CRLF line endings leave on each line.
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = text::trim(line, text::Space::unicode);
    if (line.empty()) continue;
    std::vector<std::string_view> fields = text::split(line, ',');
    // A line without at least an index and a name is skipped. Trailing columns that are missing
    // become nullopt through the bounds check in smi_number.
    if (fields.size() < 2) continue;
    for (auto& field : fields) field = text::trim(field, text::Space::unicode);

    GpuTelemetry row;
    // An index that does not parse becomes 0.
    row.index = text::parse_u32(fields[0]).value_or(0);
    row.name = std::string(fields[1]);
    row.temperature_c = smi_number(fields, 2);
    row.utilization_pct = smi_number(fields, 3);
    row.memory_used_mb = smi_number(fields, 4);
    row.memory_total_mb = smi_number(fields, 5);
    row.power_w = smi_number(fields, 6);
    row.fan_pct = smi_number(fields, 7);
    row.graphics_clock_mhz = smi_clock(fields, 8);
    row.memory_clock_mhz = smi_clock(fields, 9);
    rows.push_back(std::move(row));
  }
  return rows;
}

// Each field is a separate maximum, so one row may mix values taken from different adapters.
// Memory used is left empty, and the memory total comes from the detected adapter.
std::optional<GpuTelemetry> fold_amd_gpus(const std::vector<AmdGpu>& gpus, const records::GpuInfo& detected) {
  if (gpus.empty()) return std::nullopt;
  GpuTelemetry row;
  row.temperature_c = largest<double>(gpus, &AmdGpu::temperature_c);
  row.hotspot_c = largest<double>(gpus, &AmdGpu::hotspot_c);
  row.utilization_pct = largest<double>(gpus, &AmdGpu::utilization_pct);
  row.power_w = largest<double>(gpus, &AmdGpu::power_w);
  row.fan_pct = largest<double>(gpus, &AmdGpu::fan_pct);
  row.graphics_clock_mhz = largest<std::uint32_t>(gpus, &AmdGpu::graphics_clock_mhz);
  row.memory_clock_mhz = largest<std::uint32_t>(gpus, &AmdGpu::memory_clock_mhz);
  row.memory_total_mb = memory_total_of(detected);
  row.name = detected.model;
  row.index = 0;
  return row;
}

GpuTelemetry engine_counter_row(const std::vector<EngineSample>& samples, const records::GpuInfo& detected) {
  double sum = 0;
  for (const auto& sample : samples) {
    // Only render-engine samples count toward the load. For example, two render samples of 60 and
    // 55 sum to 115, which is clamped to 100.
    if (sample.kind == platform::GpuEngineKind::render) sum += sample.load_pct;
  }
  GpuTelemetry row;
  row.utilization_pct = std::clamp(sum, 0.0, 100.0);
  row.memory_total_mb = memory_total_of(detected);
  row.name = detected.model;
  row.index = 0;
  return row;
}

std::vector<GpuTelemetry> amd_source_rows(const std::vector<AmdGpu>& gpus,
                                          const std::function<records::GpuInfo()>& detect) {
  if (gpus.empty()) return {};
  // fold_amd_gpus cannot return nullopt here because gpus is not empty. detect runs only when
  // there is an adapter.
  return {*fold_amd_gpus(gpus, detect())};
}

std::vector<GpuTelemetry> engine_source_rows(const EngineSamples& samples,
                                             const std::function<records::GpuInfo()>& detect) {
  // An EngineSamples with no value gives no rows, while an empty list still gives one row with a
  // load of 0.
  if (!samples) return {};
  return {engine_counter_row(*samples, detect())};
}

std::vector<GpuTelemetry> read_nvml_rows(const platform::Nvml& nvml) {
  std::vector<GpuTelemetry> rows;
  const auto count = nvml.device_count();
  if (!count) return rows;
  for (unsigned index = 0; index < *count; ++index) {
    const auto device = nvml.device_by_index(index);
    // A device without a handle is skipped, but index still advances, so each row's index matches
    // the library's numbering.
    if (!device) continue;
    GpuTelemetry row;
    if (auto memory = nvml.memory(*device)) {
      row.memory_used_mb = static_cast<double>(memory->used_bytes) / kMebibyte;
      row.memory_total_mb = static_cast<double>(memory->total_bytes) / kMebibyte;
    }
    row.name = json::to_valid_utf8(nvml.name(*device).value_or(""));
    row.temperature_c = as_double(nvml.gpu_temperature_c(*device));
    row.utilization_pct = as_double(nvml.gpu_utilization_pct(*device));
    // Milliwatts become watts; for example, 185000 mW gives 185 W.
    if (auto milliwatts = nvml.power_mw(*device)) row.power_w = static_cast<double>(*milliwatts) / 1000.0;
    row.fan_pct = as_double(nvml.fan_speed_pct(*device, 0));
    row.graphics_clock_mhz = nvml.clock_mhz(*device, 0);
    row.memory_clock_mhz = nvml.clock_mhz(*device, 2);
    row.index = index;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<GpuTelemetry> read_nvidia_smi_rows(std::chrono::milliseconds limit,
                                               const std::optional<std::string>& search_path) {
  auto result = platform::run_process(nvidia_smi_command(), {.search_path = search_path, .timeout = limit});
  // Each failure path logs at DEBUG and returns no rows, which lets probe move on to the next
  // source.
  if (!result.started()) {
    log::debug(kTelemetryLogTarget, "nvidia-smi not available; no GPU telemetry");
    return {};
  }
  if (result.outcome == platform::ProcessOutcome::timed_out ||
      result.outcome == platform::ProcessOutcome::too_much_output) {
    log::debug(kTelemetryLogTarget, "nvidia-smi {}; no GPU telemetry", result.error);
    return {};
  }
  if (!result.succeeded()) {
    log::debug(kTelemetryLogTarget, "nvidia-smi returned non-zero; no GPU telemetry");
    return {};
  }
  return parse_nvidia_smi_line(json::to_valid_utf8(result.output));
}

std::vector<GpuTelemetry> GpuTelemetryReader::probe() {
  // Unset sources are skipped, and the first source that returns rows wins. If every source gives
  // none, the result is empty.
  for (const auto* source : {&sources_.nvml, &sources_.nvidia_smi, &sources_.amd, &sources_.engine_counters}) {
    if (!*source) continue;
    auto rows = (*source)();
    if (!rows.empty()) return rows;
  }
  return {};
}

}  // namespace vyk::system
