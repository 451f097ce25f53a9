// The warm rig-health snapshot: what the page asks for every 5 seconds on
// the UI thread, with the readers' caches primed and their daemons running.
// Run through rig_health_vs_psutil.py, which sets XDG_DATA_HOME to a scratch
// folder and compares with psutil.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "commands/system_commands.hpp"
#include "system/process_start.hpp"

namespace {

void prime_once() {
  static const bool primed = [] {
    vyk::system::mark_process_start();
    benchmark::DoNotOptimize(vyk::commands::get_rig_health());
    // Let the temperature, clock and ping daemons make their first reading.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    benchmark::DoNotOptimize(vyk::commands::get_rig_health());
    return true;
  }();
  benchmark::DoNotOptimize(primed);
}

void BM_GetRigHealthWarm(benchmark::State& state) {
  prime_once();
  for (auto _ : state) {
    auto snapshot = vyk::commands::get_rig_health();
    benchmark::DoNotOptimize(snapshot);
  }
}
BENCHMARK(BM_GetRigHealthWarm)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

}  // namespace

BENCHMARK_MAIN();
