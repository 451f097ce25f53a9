// The daily history's costs: one sample between rewrites, a full rewrite,
// loading a full file (a year of days for 40 metrics), and what the thread
// that starts the program and takes the first snapshot (the UI thread) pays
// for the history at start.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "history/history_file.hpp"
#include "history/history_store.hpp"
#include "json/utf8.hpp"
#include "log/logging.hpp"
#include "platform/atomic_file.hpp"
#include "platform/clock.hpp"
#include "support/history_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace vyk;

constexpr int kMetrics = 40;

class BenchFolder {
 public:
  BenchFolder() {
    std::string pattern = (fs::temp_directory_path() / "vyk-stores-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~BenchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::vector<std::string> metric_names() {
  std::vector<std::string> names;
  for (int i = 0; i < kMetrics; ++i) names.push_back("metric_" + std::to_string(i) + "_used_pct");
  return names;
}

// A file of a full year for every metric, with a running day of today.
std::string full_history_text(const std::string& today) {
  return bench::full_history_text(metric_names(), today);
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

void quiet_logs() {
  log::configure(*log::Filter::parse("off"), false);
}

void BM_HistoryRecordWithoutRewrite(benchmark::State& state) {
  quiet_logs();
  BenchFolder folder;
  platform::ManualClock clock;
  history::HistoryStore store(folder.path(), clock, history::today_string);
  auto names = metric_names();
  store.record(names[0], 1);  // the run's first sample rewrites; the rest wait a minute
  std::size_t i = 0;
  double value = 0;
  for (auto _ : state) {
    store.record(names[i], value);
    if (++i == 12) i = 0;
    value += 0.25;
  }
}
BENCHMARK(BM_HistoryRecordWithoutRewrite);

void BM_HistoryFullRewrite(benchmark::State& state) {
  quiet_logs();
  BenchFolder folder;
  write_text(folder.path() / history::kHistoryFileName, full_history_text(history::today_string()));
  platform::ManualClock clock;
  history::HistoryStore store(folder.path(), clock, history::today_string);
  store.record("metric_0_used_pct", 1);  // loads the full file
  for (auto _ : state) {
    clock.advance(60s);
    store.record("metric_1_used_pct", 2);  // due: rewrites the whole file, flushed to disk
  }
  state.counters["metrics"] = static_cast<double>(store.metric_names().size());
  state.counters["days"] = static_cast<double>(store.daily("metric_2_used_pct", 1000).size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(fs::file_size(folder.path() / history::kHistoryFileName)));
}
BENCHMARK(BM_HistoryFullRewrite)->Unit(benchmark::kMillisecond);

void BM_HistoryEncodeOnly(benchmark::State& state) {
  std::string today = history::today_string();
  auto parsed = history::parse_history(full_history_text(today), today);
  for (auto _ : state) benchmark::DoNotOptimize(history::encode_history(parsed.series));
}
BENCHMARK(BM_HistoryEncodeOnly)->Unit(benchmark::kMillisecond);

// The floor under a rewrite: writing the same bytes through the temporary
// file, flushed to disk, and renaming it, without encoding anything.
void BM_AtomicWriteOfAFullFile(benchmark::State& state) {
  BenchFolder folder;
  std::string text = full_history_text(history::today_string());
  fs::path target = folder.path() / history::kHistoryFileName;
  fs::path temporary = folder.path() / "history-daily.jsonl.tmp";
  for (auto _ : state) {
    if (!platform::write_file_atomically(target, temporary, text)) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_AtomicWriteOfAFullFile)->Unit(benchmark::kMillisecond);

// What the first sample of a run does before folding: read the file, check
// it is UTF-8 and decode every line.
void BM_HistoryLoadFullFile(benchmark::State& state) {
  BenchFolder folder;
  std::string today = history::today_string();
  fs::path file = folder.path() / history::kHistoryFileName;
  write_text(file, full_history_text(today));
  for (auto _ : state) {
    platform::ReadResult read = platform::read_file(file);
    bool valid = json::is_valid_utf8(read.content);
    auto parsed = history::parse_history(read.content, today);
    benchmark::DoNotOptimize(valid);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(fs::file_size(file)));
}
BENCHMARK(BM_HistoryLoadFullFile)->Unit(benchmark::kMillisecond);

// The UI thread's share of the history at start, with a file of a year of
// days for Arg metrics and the program's wiring (a file writer beside it):
// start-up's `preload`, then the first snapshot's samples, one per metric.
// Only the calling thread's time is measured; what it hands the writer runs
// outside the timing (its rewrite writes nothing here), so the number of
// runs is fixed.
void BM_HistoryStartOnTheUiThread(benchmark::State& state) {
  quiet_logs();
  BenchFolder folder;
  std::vector<std::string> names;
  for (int i = 0; i < state.range(0); ++i) names.push_back("metric_" + std::to_string(i) + "_used_pct");
  write_text(folder.path() / history::kHistoryFileName, bench::full_history_text(names, history::today_string()));
  platform::ManualClock clock;
  const history::HistoryStore::FileWrite write_nothing = [](const fs::path&, const fs::path&, std::string_view) {
    return Result<void>();
  };
  for (auto _ : state) {
    std::vector<std::function<void()>> handed;
    {
      history::HistoryStore store(
          folder.path(), clock, history::today_string,
          [&handed](std::function<void()> task) { handed.push_back(std::move(task)); }, write_nothing);
      store.preload();
      for (const auto& name : names) store.record(name, 42.0);
      state.PauseTiming();
      for (std::size_t i = 0; i < handed.size(); ++i) {
        auto task = std::move(handed[i]);  // running it may hand over more
        task();
      }
      benchmark::DoNotOptimize(store.metric_names());
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_HistoryStartOnTheUiThread)->Arg(20)->Arg(200)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
