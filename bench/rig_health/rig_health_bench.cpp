// The warm rig-health snapshot: what the page asks for every 5 seconds, timed
// on the calling (UI) thread, with the readers' caches primed and the
// telemetry started as the program starts it (it reads memory only; when
// the GPU rows are older than 2 s the call only hands the snapshot to the
// sources' lane), and the readers themselves, and one sample of the
// kernel's counters as the counters' lane takes it every 5 s.
// Run through rig_health_vs_psutil.py, which sets XDG_DATA_HOME to a scratch
// folder and compares with psutil.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <system_error>
#include <thread>

#include "app/app_state.hpp"
#include "commands/system_commands.hpp"
#include "config/data_dir.hpp"
#include "platform/host.hpp"
#include "system/disks.hpp"
#include "system/host.hpp"
#include "system/process_start.hpp"

namespace {

vyk::app::AppState& app_state() {
  static auto& state = vyk::app::create_app_state({.ping_target = vyk::config::ping_target()});
  return state;
}

const vyk::commands::SystemServices& services() {
  static const auto services = vyk::commands::system_services(app_state());
  return services;
}

// The UI thread's part of one get_rig_health: the snapshot when it is
// answered at once, an empty one when it was handed to the sources' lane.
vyk::records::SystemSnapshot get_rig_health_on_caller() {
  vyk::records::SystemSnapshot answer;
  const auto caller = std::this_thread::get_id();
  services().rig_health([&answer, caller](vyk::records::SystemSnapshot snapshot) {
    if (std::this_thread::get_id() == caller) answer = std::move(snapshot);  // answered at once
  });
  return answer;
}

// One whole get_rig_health, waited for wherever it is answered.
vyk::records::SystemSnapshot get_rig_health() {
  std::promise<vyk::records::SystemSnapshot> answered;
  services().rig_health(
      [&answered](vyk::records::SystemSnapshot snapshot) { answered.set_value(std::move(snapshot)); });
  return answered.get_future().get();
}

void prime_once() {
  static const bool primed = [] {
    vyk::system::mark_process_start();
    // The data folder exists once the program has started.
    std::error_code error;
    std::filesystem::create_directories(vyk::config::data_dir(), error);
    // As the set-up hook does: queries scheduled, first readings taken.
    app_state().telemetry.start(app_state().runtime.timer());
    app_state().runtime.start_scheduler();
    app_state().telemetry.prime();
    app_state().telemetry.wait_for_queued_sources();
    benchmark::DoNotOptimize(get_rig_health());
    return true;
  }();
  benchmark::DoNotOptimize(primed);
}

void BM_GetRigHealthWarm(benchmark::State& state) {
  prime_once();
  for (auto _ : state) {
    auto snapshot = get_rig_health_on_caller();
    benchmark::DoNotOptimize(snapshot);
  }
}
BENCHMARK(BM_GetRigHealthWarm)->Name("get_rig_health_warm")->Unit(benchmark::kMicrosecond)->MinTime(0.5);

// At the page's pace (one call every 5 seconds) the 2-second GPU telemetry
// cache has always expired, so each call waits for a GPU read on the
// sources' lane (timed here whole, not on the caller alone). Spaced
// 2.1 s apart to keep the run short; the spacing is not timed.
void BM_GetRigHealthPageCadence(benchmark::State& state) {
  prime_once();
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    state.ResumeTiming();
    auto snapshot = get_rig_health();
    benchmark::DoNotOptimize(snapshot);
  }
}
BENCHMARK(BM_GetRigHealthPageCadence)
    ->Name("get_rig_health_page_cadence")
    ->Iterations(5)
    ->Unit(benchmark::kMicrosecond);

// The readers one by one, to see where the snapshot's time goes.
template <auto Reader>
void BM_Reader(benchmark::State& state) {
  prime_once();
  for (auto _ : state) {
    auto value = Reader();
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_Reader<[] { return app_state().telemetry.detect_gpu(); }>)
    ->Name("detect_gpu")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reader<[] { return app_state().telemetry.read_gpu_telemetry(); }>)
    ->Name("read_gpu_telemetry")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reader<[] { return vyk::system::system_disk_gb(); }>)
    ->Name("system_disk_gb")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reader<[] { return vyk::system::list_disks(); }>)->Name("list_disks")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reader<[] { return app_state().telemetry.sampled_cpu_usage_pct(); }>)
    ->Name("cpu_usage_pct")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reader<[] { return app_state().telemetry.cpu_temp_c(); }>)
    ->Name("cpu_temp_c")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reader<[] { return app_state().telemetry.sample_network(); }>)
    ->Name("sample_network")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reader<[] { return vyk::system::host_name(); }>)->Name("host_name")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reader<[] { return vyk::system::cpu_brand(); }>)->Name("cpu_brand")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reader<[] { return vyk::platform::read_memory_status(); }>)
    ->Name("memory_status")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reader<[] { return app_state().telemetry.cpu_freq_mhz(); }>)
    ->Name("cpu_freq_mhz")
    ->Unit(benchmark::kMicrosecond);
// The kernel's counters as the telemetry lane samples them every 5 s.
BENCHMARK(BM_Reader<[] {
  app_state().telemetry.sample_counters();
  return 0;
}>)
    ->Name("sample_counters")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reader<[] {
  app_state().history.record("cpu_util", 12.5);
  return 0;
}>)
    ->Name("history_record")
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
