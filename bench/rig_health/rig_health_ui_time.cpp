// The UI thread's time in get_rig_health over a stretch of real time that
// includes the daily history's rewrites (one a minute), with a history file
// of a full year for many metrics so each rewrite is heavy. The command runs
// through the dispatcher on this (the "UI") thread every 100 ms; the history
// writes run on the file writer, the GPU and disk refreshes on the telemetry
// lane with the kernel's counters sampled on the runtime's schedule, as in
// the program.
//
//   rig_health_ui_time [SECONDS=180] [METRICS=200]
//
// Prints the number of calls and of history rewrites seen, and the median,
// 99th percentile and worst time of one call, in milliseconds, and for the
// slowest calls where their time went (the slowest reader, all readers, and
// the rest: the dispatcher and the answer's JSON).
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.hpp"
#include "app/task_runtime.hpp"
#include "app/telemetry_start.hpp"
#include "bridge/dispatcher.hpp"
#include "commands/command_table.hpp"
#include "history/history_file.hpp"
#include "history/history_store.hpp"
#include "log/logging.hpp"
#include "platform/clock.hpp"
#include "support/history_fixture.hpp"
#include "system/process_start.hpp"
#include "system/rig_health.hpp"

namespace {

using namespace vyk;
namespace fs = std::filesystem;

// A year of days for every metric, with a running day of today.
std::string full_history_text(int metrics, const std::string& today) {
  std::vector<std::string> names;
  for (int m = 0; m < metrics; ++m) names.push_back("metric_" + std::to_string(m) + "_used_pct");
  return bench::full_history_text(names, today);
}

// Where one call's time went: each reader's share, on the calling thread.
enum Step : std::size_t {
  kGpuInfo,
  kSystemDisk,
  kGpuRows,
  kCpuUsage,
  kCpuTemp,
  kSessionStats,
  kNetwork,
  kHostName,
  kSystemUptime,
  kProcessUptime,
  kCpuBrand,
  kMemory,
  kCpuFreq,
  kDisks,
  kHistoryRecord,
  kSteps
};
constexpr std::array<const char*, kSteps> kStepNames = {"detect_gpu",    "system_disk",    "gpu_rows",      "cpu_usage",
                                                        "cpu_temp",      "session_stats",  "network",       "host_name",
                                                        "system_uptime", "process_uptime", "cpu_brand",     "memory",
                                                        "cpu_freq",      "list_disks",     "history_record"};
using Steps = std::array<double, kSteps>;
Steps current_steps{};  // the call in progress; the calling thread only

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

template <class F>
auto timed(Step step, F reader) {
  return [step, reader = std::move(reader)](auto&&... args) {
    struct Add {
      Step step;
      std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
      ~Add() { current_steps[step] += ms_since(start); }
    } add{step};
    return reader(std::forward<decltype(args)>(args)...);
  };
}

// The runtime object's readers as system_services binds them, each timed.
system::RigReaders timed_readers(app::AppState& state) {
  system::RigReaders r =
      state.telemetry.readers([&state](std::string_view metric, double value) { state.history.record(metric, value); });
  r.detect_gpu = timed(kGpuInfo, r.detect_gpu);
  r.system_disk_gb = timed(kSystemDisk, r.system_disk_gb);
  r.read_gpu_telemetry = timed(kGpuRows, r.read_gpu_telemetry);
  r.cpu_usage_pct = timed(kCpuUsage, r.cpu_usage_pct);
  r.cpu_temp_c = timed(kCpuTemp, r.cpu_temp_c);
  r.record_session_stats = timed(kSessionStats, r.record_session_stats);
  r.sample_network = timed(kNetwork, r.sample_network);
  r.host_name = timed(kHostName, r.host_name);
  r.system_uptime_seconds = timed(kSystemUptime, r.system_uptime_seconds);
  r.process_uptime_seconds = timed(kProcessUptime, r.process_uptime_seconds);
  r.cpu_brand = timed(kCpuBrand, r.cpu_brand);
  r.memory_status = timed(kMemory, r.memory_status);
  r.cpu_freq_mhz = timed(kCpuFreq, r.cpu_freq_mhz);
  r.list_disks = timed(kDisks, r.list_disks);
  r.history_record = timed(kHistoryRecord, r.history_record);
  return r;
}

// The calling thread's involuntary context switches so far.
long involuntary_switches() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nivcsw;
}

std::chrono::nanoseconds::rep modified_ns(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 180;
  const int metrics = argc > 2 ? std::atoi(argv[2]) : 200;
  std::string pattern = (fs::temp_directory_path() / "vyk-ui-time-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path folder = pattern;
  const fs::path file = folder / history::kHistoryFileName;
  std::ofstream(file, std::ios::binary) << full_history_text(metrics, history::today_string());

  system::mark_process_start();
  log::install();
  log::set_sink([](std::string_view) {});
  auto* state = new app::AppState({.ping_target = config::ping_target()}, folder,
                                  platform::system_clock());  // lives until _Exit, as in the program
  bridge::Dispatcher dispatcher;
  auto readers = std::make_shared<const system::RigReaders>(timed_readers(*state));
  commands::add_commands(
      dispatcher, {.system = {.rig_health =
                                  [readers, state](std::function<void(records::SystemSnapshot)> done) {
                                    state->telemetry.fresh_snapshot(readers, std::move(done));
                                  },
                              .report_ui_fps =
                                  [state](double fps, bool low_mode) { state->ui_frame_rate.report(fps, low_mode); }}});
  state->telemetry.start(state->runtime.timer());
  state->runtime.start_scheduler();
  state->telemetry.prime();
  state->telemetry.wait_for_queued_sources();
  state->history.preload();
  app::schedule_counter_samples(state->runtime.scheduler(), state->runtime.counters_lane(), state->telemetry);

  std::vector<double> times;
  struct Call {
    std::size_t number;
    double at_s;
    double ms;
    int rewrites_before;
    Steps steps;
    long preempted;  // involuntary context switches during the call
  };
  std::vector<Call> calls;
  int rewrites = 0;
  auto last_modified = modified_ns(file);
  const auto begin = std::chrono::steady_clock::now();
  const auto end = begin + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    current_steps = {};
    const long switches_before = involuntary_switches();
    const auto started = std::chrono::steady_clock::now();
    dispatcher.dispatch(bridge::CommandCall{"get_rig_health", "{}", [](bridge::Answer) {}, {}});
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    times.push_back(ms);
    calls.push_back({calls.size() + 1, std::chrono::duration<double>(started - begin).count(), ms, rewrites,
                     current_steps, involuntary_switches() - switches_before});
    if (const auto modified = modified_ns(file); modified != last_modified) {
      ++rewrites;
      last_modified = modified;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::sort(calls.begin(), calls.end(), [](const Call& a, const Call& b) { return a.ms > b.ms; });
  for (std::size_t i = 0; i < std::min<std::size_t>(calls.size(), 8); ++i) {
    const Call& call = calls[i];
    double readers_ms = 0;
    std::string shares;
    for (std::size_t step = 0; step < kSteps; ++step) {
      readers_ms += call.steps[step];
      if (call.steps[step] >= 0.1) shares += fmt::format(" {} {:.3f}", kStepNames[step], call.steps[step]);
    }
    std::printf("slow call #%zu at %.1f s: %.3f ms (%d rewrites before, preempted %ld times); the rest %.3f ms;%s\n",
                call.number, call.at_s, call.ms, call.rewrites_before, call.preempted, call.ms - readers_ms,
                shares.c_str());
  }
  // On a loaded machine the slowest calls are those the scheduler took the
  // processor from; the slowest call that ran through shows the code's own.
  const auto ran_through =
      std::find_if(calls.begin(), calls.end(), [](const Call& call) { return call.preempted == 0; });
  const auto preempted_calls = static_cast<std::size_t>(
      std::count_if(calls.begin(), calls.end(), [](const Call& call) { return call.preempted != 0; }));
  std::sort(times.begin(), times.end());
  const auto at = [&](double q) {
    return times[std::min(times.size() - 1, static_cast<std::size_t>(q * times.size()))];
  };
  std::printf("get_rig_health on the calling thread, %d s, %d metrics in the history\n", seconds, metrics);
  std::printf("calls %zu, history rewrites seen %d\n", times.size(), rewrites);
  std::printf("median %.3f ms, p99 %.3f ms, worst %.3f ms\n", at(0.5), at(0.99), times.back());
  if (ran_through != calls.end()) {
    std::printf("worst of the %zu calls never preempted: %.3f ms (%zu calls were preempted)\n",
                calls.size() - preempted_calls, ran_through->ms, preempted_calls);
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  std::fflush(nullptr);
  std::_Exit(0);
}
