// The UI thread's time in get_rig_health over a stretch of real time that
// includes the daily history's rewrites (one a minute), with a history file
// of a full year for many metrics so each rewrite is heavy. The command runs
// through the dispatcher on this (the "UI") thread every 100 ms; the history
// writes run on the file writer, the GPU and disk refreshes on the telemetry
// lane, as in the program.
//
//   rig_health_ui_time [SECONDS=180] [METRICS=200]
//
// Prints the number of calls and of history rewrites seen, and the median,
// 99th percentile and worst time of one call, in milliseconds.
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.hpp"
#include "app/task_runtime.hpp"
#include "bridge/dispatcher.hpp"
#include "commands/system_commands.hpp"
#include "history/history_file.hpp"
#include "history/history_store.hpp"
#include "log/logging.hpp"
#include "platform/clock.hpp"
#include "support/history_fixture.hpp"
#include "system/process_start.hpp"

namespace {

using namespace vyk;
namespace fs = std::filesystem;

// A year of days for every metric, with a running day of today.
std::string full_history_text(int metrics, const std::string& today) {
  std::vector<std::string> names;
  for (int m = 0; m < metrics; ++m) names.push_back("metric_" + std::to_string(m) + "_used_pct");
  return bench::full_history_text(names, today);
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
  auto* runtime = new app::TaskRuntime(1);
  bridge::Dispatcher dispatcher;
  commands::add_system_commands(dispatcher, commands::system_services(*state, runtime->telemetry_lane()));
  state->telemetry.start_daemons();
  state->telemetry.prime();
  state->history.preload();

  std::vector<double> times;
  struct Call {
    std::size_t number;
    double at_s;
    double ms;
    int rewrites_before;
  };
  std::vector<Call> calls;
  int rewrites = 0;
  auto last_modified = modified_ns(file);
  const auto begin = std::chrono::steady_clock::now();
  const auto end = begin + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    const auto started = std::chrono::steady_clock::now();
    dispatcher.dispatch(bridge::CommandCall{"get_rig_health", "{}", [](bridge::Answer) {}, {}});
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    times.push_back(ms);
    calls.push_back({calls.size() + 1, std::chrono::duration<double>(started - begin).count(), ms, rewrites});
    if (const auto modified = modified_ns(file); modified != last_modified) {
      ++rewrites;
      last_modified = modified;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::sort(calls.begin(), calls.end(), [](const Call& a, const Call& b) { return a.ms > b.ms; });
  for (std::size_t i = 0; i < std::min<std::size_t>(calls.size(), 8); ++i) {
    std::printf("slow call #%zu at %.1f s: %.3f ms (%d rewrites before)\n", calls[i].number, calls[i].at_s, calls[i].ms,
                calls[i].rewrites_before);
  }
  std::sort(times.begin(), times.end());
  const auto at = [&](double q) {
    return times[std::min(times.size() - 1, static_cast<std::size_t>(q * times.size()))];
  };
  std::printf("get_rig_health on the calling thread, %d s, %d metrics in the history\n", seconds, metrics);
  std::printf("calls %zu, history rewrites seen %d\n", times.size(), rewrites);
  std::printf("median %.3f ms, p99 %.3f ms, worst %.3f ms\n", at(0.5), at(0.99), times.back());
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  std::fflush(nullptr);
  std::_Exit(0);
}
