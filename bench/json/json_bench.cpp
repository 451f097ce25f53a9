// Our JSON layer side by side with nlohmann-json on the same data: writing a
// full rig-health snapshot, and reading a 1 MiB news-feed reply.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "json/record.hpp"
#include "records/news_records.hpp"
#include "records/page_records.hpp"

namespace {

using vyk::records::DiskInfo;
using vyk::records::SystemSnapshot;

SystemSnapshot sample_snapshot() {
  SystemSnapshot s;
  s.hostname = "rig-workstation";
  s.uptime_seconds = 123456;
  s.vyk_zelt_uptime_seconds = 4321;
  s.cpu_model = "AMD Ryzen 9 7950X 16-Core Processor";
  s.ram_total_gb = 62.71484375;
  // to_nlohmann writes the vendor as the literal "nvidia" and does not read this field, so a
  // vendor change here must be matched there to keep both documents equal.
  s.gpu = {vyk::records::GpuVendor::nvidia, "NVIDIA GeForce RTX 4090", 24564, "550.54.14"};
  // The five numbers fill the stat's members in declaration order; to_nlohmann writes them as
  // current, averageSession, averageAllTime, high and low.
  s.gpu_temp = {64.0, 61.37, 61.37, 71.0, 38.0};
  s.gpu_usage = {97.0, 88.412, 88.412, 100.0, 0.0};
  s.cpu_temp = {58.25, 55.118, 55.118, 79.5, 41.0};
  s.cpu_usage = {23.4375, 19.0625, 19.0625, 96.875, 1.5625};
  s.ram_used_pct = 41.33;
  s.disk_free_gb = 512.25;
  s.disk_total_gb = 1862.89;
  s.cpu_freq_mhz = 4700;
  s.gpu_clock_mhz = 2520;
  s.mem_clock_mhz = 10501;
  s.vram_used_mb = 8123;
  s.vram_total_mb = 24564;
  s.net_up_kbps = 123.456;
  s.net_down_kbps = 9876.5;
  s.net_ping_ms = 12;
  // The first disk has no name, so both writers must emit a JSON null for it; the other two carry
  // a name and cover the removable case.
  s.disks = {DiskInfo{"/", std::nullopt, "ssd", "ext4", 1862.89, 512.25, false},
             DiskInfo{"/home", "home", "ssd", "btrfs", 931.5, 400.0, false},
             DiskInfo{"/media/usb", "STICK", "unknown", "vfat", 57.6, 12.1, true}};
  return s;
}

// The same snapshot as an nlohmann ordered_json, keys in declaration order.
nlohmann::ordered_json to_nlohmann(const SystemSnapshot& s) {
  auto temperature = [](const vyk::records::TemperatureStat& t) {
    return nlohmann::ordered_json{{"current", t.current},
                                  {"averageSession", t.average_session},
                                  {"averageAllTime", t.average_all_time},
                                  {"high", t.high},
                                  {"low", t.low}};
  };
  auto usage = [](const vyk::records::UsageStat& t) {
    return nlohmann::ordered_json{{"currentPct", t.current_pct},
                                  {"averageSession", t.average_session},
                                  {"averageAllTime", t.average_all_time},
                                  {"high", t.high},
                                  {"low", t.low}};
  };
  // Starting from an explicit array keeps "disks" as [] when the snapshot has no disks; a default
  // ordered_json would print null.
  nlohmann::ordered_json disks = nlohmann::ordered_json::array();
  for (const auto& d : s.disks) {
    disks.push_back({{"mount", d.mount},
                     {"name", d.name ? nlohmann::ordered_json(*d.name) : nlohmann::ordered_json()},
                     {"kind", d.kind},
                     {"fileSystem", d.file_system},
                     {"totalGb", d.total_gb},
                     {"freeGb", d.free_gb},
                     {"removable", d.removable}});
  }
  // Each element is a two-item list whose first item is a string, so the initializer becomes an
  // object, and ordered_json keeps the keys in this written order.
  return {{"hostname", s.hostname},
          {"uptimeSeconds", s.uptime_seconds},
          {"vykZeltUptimeSeconds", s.vyk_zelt_uptime_seconds},
          {"cpuModel", s.cpu_model},
          {"ramTotalGb", s.ram_total_gb},
          {"gpu",
           {{"vendor", "nvidia"},
            {"model", s.gpu.model},
            {"vramMb", s.gpu.vram_mb},
            {"driverVersion", s.gpu.driver_version ? nlohmann::ordered_json(*s.gpu.driver_version) : nullptr}}},
          {"gpuTemp", temperature(s.gpu_temp)},
          {"gpuUsage", usage(s.gpu_usage)},
          {"cpuTemp", temperature(s.cpu_temp)},
          {"cpuUsage", usage(s.cpu_usage)},
          {"ramUsedPct", s.ram_used_pct},
          {"diskFreeGb", s.disk_free_gb},
          {"diskTotalGb", s.disk_total_gb},
          {"isThrottled", s.is_throttled},
          {"cpuFreqMhz", s.cpu_freq_mhz},
          {"gpuClockMhz", s.gpu_clock_mhz},
          {"memClockMhz", s.mem_clock_mhz},
          {"vramUsedMb", s.vram_used_mb},
          {"vramTotalMb", s.vram_total_mb},
          {"netUpKbps", s.net_up_kbps},
          {"netDownKbps", s.net_down_kbps},
          {"netPingMs", s.net_ping_ms ? nlohmann::ordered_json(*s.net_ping_ms) : nullptr},
          {"disks", disks}};
}

// A news-feed reply of about 1 MiB, with escapes and non-ASCII text.
const std::string& news_reply() {
  // The static is built on first use only, so generating the reply stays outside every timed loop
  // and all three read benchmarks parse the same bytes.
  static const std::string text = [] {
    std::string out = "{\"items\":[";
    // Items are appended until the text reaches 1,048,576 bytes; the last item can overshoot, and
    // "]}" is added after the loop.
    for (int i = 0; out.size() < (1u << 20); ++i) {
      if (i > 0) out += ',';
      out += "{\"id\":\"news-" + std::to_string(i) + "\",\"title\":\"Driver update n\\u00b0" + std::to_string(i) +
             " — faster fans\",\"body\":\"Line one.\\nLine two with \\\"quotes\\\" and a path C:\\\\rig. "
             "Temperatures stay below 83 °C while the care service keeps the rig clean and quiet for years.\","
             "\"source\":\"orvan\",\"sourceLabel\":\"Orvan News\",\"sourceIcon\":\"📰\","
             "\"externalUrl\":\"https://orvan.example/news/" +
             std::to_string(i) + "\",\"version\":null,\"publishedAt\":\"2026-12-0" + std::to_string(i % 9 + 1) +
             "T10:00:00Z\",\"extra\":{\"views\":" + std::to_string(i * 37) + ",\"score\":" + std::to_string(i * 0.25) +
             "}}";
    }
    return out + "]}";
  }();
  return text;
}

// The snapshot is built once before the loop, so each iteration times only to_compact.
void BM_WriteSnapshot_Ours(benchmark::State& state) {
  const SystemSnapshot snapshot = sample_snapshot();
  for (auto _ : state) benchmark::DoNotOptimize(vyk::json::to_compact(snapshot));
}
BENCHMARK(BM_WriteSnapshot_Ours);

void BM_WriteSnapshot_NlohmannOrderedDump(benchmark::State& state) {
  // The nlohmann tree is built outside the loop, so only dump() is timed; the record walk is not
  // part of this side's figure.
  const auto document = to_nlohmann(sample_snapshot());
  for (auto _ : state) benchmark::DoNotOptimize(document.dump());
}
BENCHMARK(BM_WriteSnapshot_NlohmannOrderedDump);

void BM_ReadNewsReply_OursRecord(benchmark::State& state) {
  const std::string& text = news_reply();
  for (auto _ : state) {
    auto feed = vyk::json::from_json<vyk::records::NewsFeedResponse>(text);
    // A failed parse reports its message instead of a time, so a record type that no longer
    // matches the reply shows up as an error.
    if (!feed) state.SkipWithError(feed.error().message().c_str());
    benchmark::DoNotOptimize(feed);
  }
  // Iterations times the reply's size gives the framework's bytes-per-second column.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadNewsReply_OursRecord)->Unit(benchmark::kMillisecond);

void BM_ReadNewsReply_OursGeneric(benchmark::State& state) {
  const std::string& text = news_reply();
  // Parses into the generic value without mapping to a record, separating parsing from record
  // building.
  for (auto _ : state) benchmark::DoNotOptimize(vyk::json::parse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadNewsReply_OursGeneric)->Unit(benchmark::kMillisecond);

void BM_ReadNewsReply_NlohmannParse(benchmark::State& state) {
  const std::string& text = news_reply();
  // Uses the plain nlohmann::json type, not ordered_json, for reading.
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadNewsReply_NlohmannParse)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
