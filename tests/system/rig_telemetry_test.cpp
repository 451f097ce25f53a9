// The telemetry object: nothing starts by itself, the set-up hook's calls
// start the daemons once and take the slow first readings.
#include "system/rig_telemetry.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/log_capture.hpp"
#include "support/source_words.hpp"
#include "system/rig_health.hpp"

namespace vyk::system {
namespace {

using namespace std::chrono_literals;

struct NoAdapter final : platform::GpuAdapterQueries {
  int line_queries = 0;
  std::optional<std::string> adapter_line() override {
    ++line_queries;
    return "|0||";
  }
  std::optional<std::string> adapter_memory(std::string_view) override { return std::nullopt; }
};

struct FakeTelemetryRig {
  std::vector<std::uint64_t> frequencies_mhz{0, 0};
  int tick_reads = 0;
  int clock_fallback_reads = 0;
  std::shared_ptr<NoAdapter> adapter = std::make_shared<NoAdapter>();

  platform::Sources sources() {
    return platform::Sources{
        .read_cpu_ticks =
            [this] {
              ++tick_reads;
              const std::uint64_t n = static_cast<std::uint64_t>(tick_reads);
              return std::vector<platform::CpuTicks>{{0, 50 * n, 100 * n}, {1, 25 * n, 100 * n}};
            },
        .read_cpu_frequencies_mhz = [this](const std::vector<unsigned>&) { return frequencies_mhz; },
        .read_interface_counters = [] { return std::vector<platform::InterfaceCounters>{}; },
        .gpu_adapter_queries = adapter,
        .read_amd_gpus = [] { return platform::AmdReadResult(std::string("no amdgpu device")); },
        .read_gpu_engines = [] { return platform::EngineSamples(); },
        .read_temperature_components = [] { return std::vector<platform::TemperatureComponent>{}; },
        .read_thermal_zones = [] { return std::optional<std::vector<double>>(); },
        .read_cpu_clock_fallback_mhz =
            [this] {
              ++clock_fallback_reads;
              return std::optional<std::uint32_t>(2400);
            },
        .read_hwinfo_cpu_temp = [] { return std::optional<double>(); },
    };
  }
};

struct Spawned {
  std::vector<std::string> names;
  RigTelemetry::SpawnDaemon spawn() {
    return [this](std::string_view name, std::string_view, std::string_view, std::function<void()>) {
      names.emplace_back(name);
    };
  }
};

TEST(RigTelemetry, NothingStartsUntilAskedAndDaemonsStartOnce) {
  FakeTelemetryRig rig;
  const platform::Sources sources = rig.sources();
  platform::ManualClock clock;
  platform::NvmlHandle nvml("libnvidia-ml-absent.so.1");
  Spawned spawned;
  RigTelemetry telemetry(clock, sources, nvml, "127.0.0.1", spawned.spawn());
  EXPECT_TRUE(spawned.names.empty());
  EXPECT_EQ(rig.tick_reads, 0);
  EXPECT_EQ(rig.adapter->line_queries, 0);

  telemetry.start_daemons();
  telemetry.start_daemons();
  EXPECT_EQ(spawned.names, (std::vector<std::string>{"vyk-ping-daemon", vyk::testing::kSourceWords.temp_thread}));
}

TEST(RigTelemetry, PrimeTakesTheSlowFirstReadingsSoTheNextOnesAreWarm) {
  FakeTelemetryRig rig;
  const platform::Sources sources = rig.sources();
  platform::ManualClock clock;
  platform::NvmlHandle nvml("libnvidia-ml-absent.so.1");
  Spawned spawned;
  RigTelemetry telemetry(clock, sources, nvml, "127.0.0.1", spawned.spawn());

  rig.frequencies_mhz = {3000, 3200};
  telemetry.prime();
  EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::nanoseconds>{120ms})) << "the sampler's two refreshes";
  EXPECT_EQ(rig.adapter->line_queries, 1) << "GPU detection ran";
  EXPECT_TRUE(spawned.names.empty()) << "processors with a clock need no clock daemon";

  const auto sleeps_before = clock.sleeps().size();
  EXPECT_EQ(telemetry.cpu_freq_mhz(), 3100u);
  telemetry.cpu_usage_pct();
  EXPECT_EQ(clock.sleeps().size(), sleeps_before) << "a primed sampler never waits again";
}

TEST(RigTelemetry, ProcessorsWithoutAClockStartTheClockDaemonWhilePriming) {
  FakeTelemetryRig rig;
  const platform::Sources sources = rig.sources();
  platform::ManualClock clock;
  platform::NvmlHandle nvml("libnvidia-ml-absent.so.1");
  Spawned spawned;
  RigTelemetry telemetry(clock, sources, nvml, "127.0.0.1", spawned.spawn());

  telemetry.prime();
  EXPECT_EQ(spawned.names, (std::vector<std::string>{vyk::testing::kSourceWords.clock_thread}));
  EXPECT_EQ(telemetry.cpu_freq_mhz(), 0u) << "until the daemon's first reading";
  EXPECT_EQ(spawned.names.size(), 1u);
}

// The snapshot reads memory only: while a GPU source is held on the
// telemetry lane, the snapshot still comes back, and the held source's rows
// arrive with a later one.
TEST(RigTelemetry, ASnapshotReturnsWhileAGpuSourceIsHeld) {
  FakeTelemetryRig rig;
  std::mutex mutex;
  std::condition_variable changed;
  int entered = 0;
  bool release = false;
  platform::Sources sources = rig.sources();
  sources.read_gpu_engines = [&] {
    std::unique_lock lock(mutex);
    ++entered;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
    return platform::EngineSamples(std::vector<platform::EngineSample>{});
  };
  platform::ManualClock clock;
  platform::NvmlHandle nvml("libnvidia-ml-absent.so.1");
  Spawned spawned;
  RigTelemetry telemetry(clock, sources, nvml, "127.0.0.1", spawned.spawn());
  std::vector<std::thread> lane;
  {
    RigReaders readers = telemetry.readers([](std::string_view, double) {},
                                           [&lane](std::function<void()> task) { lane.emplace_back(std::move(task)); });
    assemble_rig_health(readers);
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return entered > 0; });
    }
    // The source is held on the lane: snapshots still come back, with no
    // GPU row yet and no second read of the held source.
    assemble_rig_health(readers);
    assemble_rig_health(readers);
    EXPECT_TRUE(telemetry.read_gpu_telemetry_without_waiting([](std::function<void()>) {}).empty());
    {
      std::lock_guard lock(mutex);
      EXPECT_EQ(entered, 1);
    }
    {
      std::lock_guard lock(mutex);
      release = true;
      changed.notify_all();
    }
    for (auto& thread : lane) thread.join();
  }
  EXPECT_EQ(telemetry.read_gpu_telemetry_without_waiting([](std::function<void()>) {}).size(), 1u);
}

}  // namespace
}  // namespace vyk::system
