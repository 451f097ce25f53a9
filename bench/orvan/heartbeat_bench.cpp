// The CPU time of one heartbeat beat (readers, payload, POST to a loopback
// stand-in service, whose reply is dropped at its head) next to one get_rig_health,
// the page's snapshot every 5 seconds. The CPU column counts this thread
// only, so the service's own work is left out.
#include <benchmark/benchmark.h>

#include <future>

#include <chrono>
#include <filesystem>
#include <thread>

#include "commands/system_commands.hpp"
#include "config/data_dir.hpp"
#include "fake_service/fake_orvan.hpp"
#include "orvan/soak_support.hpp"
#include "system/process_start.hpp"

namespace {

using namespace vyk;

app::AppState& app_state() {
  static auto& state = app::create_app_state(config::load_program_config());
  return state;
}

// The snapshot, waited for when it is answered from the sources' lane.
records::SystemSnapshot get_rig_health() {
  static const auto services = commands::system_services(app_state());
  std::promise<records::SystemSnapshot> answered;
  services.rig_health([&answered](records::SystemSnapshot snapshot) { answered.set_value(std::move(snapshot)); });
  return answered.get_future().get();
}

void prime_once() {
  static const bool primed = [] {
    bench::use_scratch_data_home();
    system::mark_process_start();
    std::error_code error;
    std::filesystem::create_directories(config::data_dir(), error);
    // As the set-up hook does: queries scheduled, first readings taken.
    app_state().telemetry.start(app_state().runtime.timer());
    app_state().runtime.start_scheduler();
    app_state().telemetry.prime();
    app_state().telemetry.wait_for_queued_sources();
    benchmark::DoNotOptimize(get_rig_health());
    // Let the temperature, clock and ping daemons make their first reading.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return true;
  }();
  benchmark::DoNotOptimize(primed);
}

void BM_HeartbeatBeat(benchmark::State& state) {
  prime_once();
  fake::FakeOrvan service;
  const config::ServiceConfig config{service.url(), "bench-rig", fake::kBuiltinHeartbeatKey};
  const auto sources = bench::soak_sources(app_state(), config);
  const auto send = orvan::make_plain_heartbeat_sender(app_state().runtime.http());
  for (auto _ : state) orvan::run_beat(config, sources, send, nullptr);
  state.counters["replies"] = static_cast<double>(service.requests_to(fake::kHeartbeatPath).size());
}
BENCHMARK(BM_HeartbeatBeat)->Name("heartbeat_beat")->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_GetRigHealth(benchmark::State& state) {
  prime_once();
  for (auto _ : state) {
    auto snapshot = get_rig_health();
    benchmark::DoNotOptimize(snapshot);
  }
}
BENCHMARK(BM_GetRigHealth)->Name("get_rig_health")->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
