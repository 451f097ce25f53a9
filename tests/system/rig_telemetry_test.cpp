// The telemetry object: nothing starts by itself, the set-up hook's calls
// start the daemons once and take the slow first readings.
#include "system/rig_telemetry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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
  std::optional<platform::GpuAdapter> find_adapter() override {
    ++line_queries;
    return platform::GpuAdapter{};
  }
  std::optional<std::uint64_t> adapter_memory_bytes(std::string_view) override { return std::nullopt; }
};

struct FakeTelemetryRig {
  std::vector<std::uint64_t> frequencies_mhz{0, 0};
  std::uint64_t received_bytes = 0;
  std::uint64_t transmitted_bytes = 0;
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
        .read_interface_counters =
            [this] {
              return std::vector<platform::InterfaceCounters>{{"lo", 1u << 30, 1u << 30},
                                                              {"eth0", received_bytes, transmitted_bytes}};
            },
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
        .read_memory_status =
            [] {
              return platform::MemoryStatus{16ull << 30, 4ull << 30};
            },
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
  telemetry.sample_counters();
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

// Until the first sample of the counters a snapshot has no CPU load or
// memory reading and records neither; each sample's rates cover the time
// since the one before, and snapshots in between read the same sample.
TEST(RigTelemetry, SnapshotsReadTheLastSampleOfTheCounters) {
  FakeTelemetryRig rig;
  const platform::Sources sources = rig.sources();
  platform::ManualClock clock;
  platform::NvmlHandle nvml("libnvidia-ml-absent.so.1");
  Spawned spawned;
  RigTelemetry telemetry(clock, sources, nvml, "127.0.0.1", spawned.spawn());
  std::vector<std::string> recorded;
  const RigReaders readers =
      telemetry.readers([&recorded](std::string_view metric, double) { recorded.emplace_back(metric); },
                        [](std::function<void()>) {});  // the caches' refreshes never run here

  auto snapshot = assemble_rig_health(readers);
  EXPECT_EQ(rig.tick_reads, 0) << "the snapshot itself reads no counter";
  EXPECT_EQ(snapshot.cpu_usage.current_pct, -1.0);
  EXPECT_EQ(snapshot.ram_total_gb, 0.0);
  EXPECT_EQ(snapshot.ram_used_pct, 0.0);
  EXPECT_EQ(snapshot.cpu_freq_mhz, 0u);
  EXPECT_EQ(snapshot.cpu_model, "(unknown)");
  EXPECT_TRUE(recorded.empty()) << "no reading is recorded as a zero";

  rig.frequencies_mhz = {3000, 3200};
  telemetry.sample_counters();
  clock.advance(5s);
  rig.received_bytes += 625'000;
  rig.transmitted_bytes += 62'500;
  telemetry.sample_counters();
  const int tick_reads = rig.tick_reads;
  for (int poll = 0; poll < 2; ++poll) {
    snapshot = assemble_rig_health(readers);
    EXPECT_EQ(snapshot.net_down_kbps, 1000.0);
    EXPECT_EQ(snapshot.net_up_kbps, 100.0);
    EXPECT_EQ(snapshot.cpu_usage.current_pct, 37.5);
    EXPECT_EQ(snapshot.ram_total_gb, 16.0);
    EXPECT_EQ(snapshot.ram_used_pct, 75.0);
    EXPECT_EQ(snapshot.cpu_freq_mhz, 3100u);
    clock.advance(5s);
  }
  EXPECT_EQ(rig.tick_reads, tick_reads);
  EXPECT_EQ(std::count(recorded.begin(), recorded.end(), "cpu_util"), 2);
  EXPECT_EQ(std::count(recorded.begin(), recorded.end(), "ram_used_pct"), 2);
  EXPECT_EQ(std::count(recorded.begin(), recorded.end(), "net_down_kbps"), 2);
}

// A reader that blocks on the lane: the first call into it waits until
// released, later calls pass.
struct Hold {
  std::mutex mutex;
  std::condition_variable changed;
  int entered = 0;
  bool released = false;

  void enter() {
    std::unique_lock lock(mutex);
    ++entered;
    changed.notify_all();
    changed.wait(lock, [this] { return released; });
  }
  template <class F>
  auto holding(F reader) {
    return [this, reader = std::move(reader)](auto&&... args) {
      enter();
      return reader(std::forward<decltype(args)>(args)...);
    };
  }
  void wait_entered() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return entered > 0; });
  }
  int entries() {
    std::lock_guard lock(mutex);
    return entered;
  }
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
};

struct HeldAdapter final : platform::GpuAdapterQueries {
  Hold& hold;
  explicit HeldAdapter(Hold& held) : hold(held) {}
  std::optional<platform::GpuAdapter> find_adapter() override {
    hold.enter();
    return platform::GpuAdapter{"NVIDIA GeForce RTX 3080", 4293918720, "31.0.15.3623", 0x10de, 0x2206};
  }
  std::optional<std::uint64_t> adapter_memory_bytes(std::string_view) override { return std::nullopt; }
};

// The snapshot reads memory only: whichever reader is held on the telemetry
// lane (by the counters' sample or by a cache's refresh), snapshots still
// come back without calling it again, and its reading arrives once it is
// released.
TEST(RigTelemetry, ASnapshotReturnsWhileAReaderIsHeld) {
  struct Case {
    const char* reader;
    std::function<void(platform::Sources&, Hold&)> hold;
    std::function<bool(const records::SystemSnapshot&)> arrived;
  };
  const std::vector<Case> cases = {
      {"CPU ticks", [](platform::Sources& s, Hold& h) { s.read_cpu_ticks = h.holding(s.read_cpu_ticks); },
       [](const records::SystemSnapshot& snapshot) { return snapshot.cpu_usage.current_pct == 37.5; }},
      {"CPU clocks",
       [](platform::Sources& s, Hold& h) { s.read_cpu_frequencies_mhz = h.holding(s.read_cpu_frequencies_mhz); },
       [](const records::SystemSnapshot& snapshot) { return snapshot.cpu_freq_mhz == 3100; }},
      {"network counters",
       [](platform::Sources& s, Hold& h) { s.read_interface_counters = h.holding(s.read_interface_counters); },
       [](const records::SystemSnapshot& snapshot) { return snapshot.ram_total_gb == 16.0; }},
      {"temperature sensors",
       [](platform::Sources& s, Hold& h) {
         s.read_temperature_components = h.holding([] {
           return std::vector<platform::TemperatureComponent>{{"CPU Package", 55.0f}};
         });
       },
       [](const records::SystemSnapshot& snapshot) { return snapshot.cpu_temp.current == 55.0; }},
      {"HWiNFO block",
       [](platform::Sources& s, Hold& h) { s.read_hwinfo_cpu_temp = h.holding([] { return std::optional(61.0); }); },
       [](const records::SystemSnapshot& snapshot) { return snapshot.cpu_temp.current == 61.0; }},
      {"memory", [](platform::Sources& s, Hold& h) { s.read_memory_status = h.holding(s.read_memory_status); },
       [](const records::SystemSnapshot& snapshot) { return snapshot.ram_used_pct == 75.0; }},
      {"GPU detection", [](platform::Sources& s, Hold& h) { s.gpu_adapter_queries = std::make_shared<HeldAdapter>(h); },
       [](const records::SystemSnapshot& snapshot) { return snapshot.gpu.model == "NVIDIA GeForce RTX 3080"; }},
      {"GPU engine counters",
       [](platform::Sources& s, Hold& h) {
         s.read_gpu_engines = h.holding([] { return platform::EngineSamples(std::vector<platform::EngineSample>{}); });
       },
       [](const records::SystemSnapshot& snapshot) { return snapshot.gpu_usage.current_pct == 0.0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reader);
    FakeTelemetryRig rig;
    rig.frequencies_mhz = {3000, 3200};
    Hold hold;
    platform::Sources sources = rig.sources();
    c.hold(sources, hold);
    platform::ManualClock clock;
    platform::NvmlHandle nvml("libnvidia-ml-absent.so.1");
    Spawned spawned;
    RigTelemetry telemetry(clock, sources, nvml, "127.0.0.1", spawned.spawn());
    std::vector<std::thread> lane;
    {
      const RigReaders readers = telemetry.readers(
          [](std::string_view, double) {}, [&lane](std::function<void()> task) { lane.emplace_back(std::move(task)); });
      lane.emplace_back([&telemetry] { telemetry.sample_counters(); });
      assemble_rig_health(readers);
      hold.wait_entered();
      EXPECT_FALSE(c.arrived(assemble_rig_health(readers)));
      assemble_rig_health(readers);
      EXPECT_EQ(hold.entries(), 1) << "no second call into the held reader";
      hold.release();
      for (auto& thread : lane) thread.join();
      lane.clear();
      // A finished refresh is read by the next snapshot.
      assemble_rig_health(readers);
      for (auto& thread : lane) thread.join();
      lane.clear();
      EXPECT_TRUE(c.arrived(assemble_rig_health(readers)));
      for (auto& thread : lane) thread.join();
    }
  }
}

}  // namespace
}  // namespace vyk::system
