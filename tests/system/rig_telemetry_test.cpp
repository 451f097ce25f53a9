// The telemetry object: nothing starts by itself, the set-up hook's calls
// schedule the queries once and take the first readings; the snapshot reads
// memory only.
#include "system/rig_telemetry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/scheduler.hpp"
#include "app/telemetry_start.hpp"
#include "support/log_capture.hpp"
#include "support/source_words.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "system/rig_health.hpp"

#ifndef _WIN32
#include "support/process_state.hpp"
#endif

namespace vyk::system {
namespace {

using namespace std::chrono_literals;

// Stands in for GPU adapter detection: each find_adapter call is counted in line_queries and
// answers an empty GpuAdapter rather than nullopt, with no adapter memory, so a test can tell
// whether and how often detection ran.
struct NoAdapter final : platform::GpuAdapterQueries {
  int line_queries = 0;
  std::optional<platform::GpuAdapter> find_adapter() override {
    ++line_queries;
    return platform::GpuAdapter{};
  }
  std::optional<std::uint64_t> adapter_memory_bytes(std::string_view) override { return std::nullopt; }
};

// Fake platform readings for RigTelemetry: the fields are the knobs a test turns between samples,
// and the counters record how often the lambdas from sources() and slow() run. Those lambdas
// capture this, so the rig must outlive every Sources or SlowQueries taken from it and every
// telemetry object built on them.
struct FakeTelemetryRig {
  // Two processors that report 0 MHz, which is how the tests model processors without a clock;
  // setting {3000, 3200} gives a mean clock of 3100 MHz.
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
              // Each call raises n by one, so between two samples processor 0's second field grows
              // by 50 and processor 1's by 25, while each third field grows by 100: (50 + 25) /
              // (100 + 100) is the 37.5 % load that the snapshots expect.
              ++tick_reads;
              const std::uint64_t n = static_cast<std::uint64_t>(tick_reads);
              return std::vector<platform::CpuTicks>{{0, 50 * n, 100 * n}, {1, 25 * n, 100 * n}};
            },
        .read_cpu_frequencies_mhz = [this](const std::vector<unsigned>&) { return frequencies_mhz; },
        .read_interface_counters =
            [this] {
              // The loopback counters never move, so only eth0 changes the rates: 625,000 received
              // bytes over 5 s is 125,000 bytes/s, which is 1000 kbps, and 62,500 sent bytes is
              // 100 kbps.
              return std::vector<platform::InterfaceCounters>{{"lo", 1u << 30, 1u << 30},
                                                              {"eth0", received_bytes, transmitted_bytes}};
            },
        .gpu_adapter_queries = adapter,
        .read_amd_gpus = [] { return platform::AmdReadResult(Error("no amdgpu device")); },
        .read_gpu_engines = [] { return platform::EngineSamples(); },
        .read_temperature_components = [] { return std::vector<platform::TemperatureComponent>{}; },
        .read_thermal_zones = [] { return std::optional<std::vector<double>>(); },
        .read_cpu_clock_fallback_mhz =
            [this] {
              // Counted so a test can check that the fallback clock query runs only for processors
              // that report a zero clock; its 2400 is the clock such processors then show.
              ++clock_fallback_reads;
              return std::optional<std::uint32_t>(2400);
            },
        .read_hwinfo_cpu_temp = [] { return std::optional<double>(); },
        .read_memory_status =
            [] {
              // A 16 GiB total with 4 GiB in the second field; snapshots report 16 GB and 75 %
              // used, that is (16 - 4) / 16.
              return platform::MemoryStatus{16ull << 30, 4ull << 30};
            },
    };
  }

  // No outside tool runs, the disks are one fixed disk.
  std::atomic<int> pings{0};
  // Counts thermal-zone reads when a test installs a counting read_thermal_zones; it is atomic
  // like pings because calls on the sources' lane may update it while the test thread reads it.
  std::atomic<int> zone_reads{0};
  SlowQueries slow() {
    return SlowQueries{
        .nvidia_smi = [](std::chrono::milliseconds) { return std::vector<GpuTelemetry>{}; },
        .ping =
            [this](std::string_view, std::chrono::milliseconds) {
              // Every ping is counted and answers 12 ms, the value snapshots show as net_ping_ms.
              ++pings;
              return std::optional<std::uint32_t>(12);
            },
        .disks =
            [] {
              // One pair of disk values and an empty disk list; a case that needs a disk in the
              // list swaps in its own query.
              return DiskReadings{{50.0, 100.0}, {}};
            },
    };
  }
};

// A one-off timer on the manual clock: `fire_due` runs what is due.
struct ManualTimer {
  // The clock is shared with the telemetry, so a stored task becomes due once the test advances
  // this clock to its instant.
  platform::ManualClock& clock;
  std::mutex mutex;
  std::vector<std::pair<platform::Clock::Instant, std::function<void()>>> pending;

  // Returns the timer the telemetry schedules with: each call only stores the task with its due
  // instant, now plus the delay, and nothing runs until fire_due.
  SourceLane::Timer timer() {
    return [this](SourceLane::Duration delay, std::function<void()> task) {
      std::lock_guard lock(mutex);
      pending.emplace_back(clock.now() + delay, std::move(task));
    };
  }
  // Moves the due tasks out under the lock and runs them after releasing it, so a task that
  // schedules again through timer() does not block on this non-recursive mutex; tasks added while
  // running wait for the next fire_due even if they are already due.
  void fire_due() {
    std::vector<std::function<void()>> due;
    {
      std::lock_guard lock(mutex);
      for (auto it = pending.begin(); it != pending.end();) {
        // Due means at or before now, so a task scheduled 10 s ahead fires right after
        // clock.advance(10s).
        if (it->first <= clock.now()) {
          due.push_back(std::move(it->second));
          it = pending.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (auto& task : due) task();
  }
};

// Building the telemetry must read nothing, and calling start twice must still leave a single
// schedule per query: after 10 s exactly one more ping has run, while the zones' 15 s period has
// not yet come round.
TEST(RigTelemetry, NothingStartsUntilAskedAndTheQueriesAreScheduledOnce) {
  FakeTelemetryRig rig;
  platform::Sources sources = rig.sources();
  // Replaced after sources() so that this test alone counts thermal-zone reads.
  sources.read_thermal_zones = [&rig] {
    ++rig.zone_reads;
    return std::optional<std::vector<double>>();
  };
  platform::ManualClock clock;
  platform::NvmlHandle nvml("libnvidia-ml-absent.so.1");
  RigTelemetry telemetry(clock, sources, nvml, "127.0.0.1", {}, rig.slow());
  EXPECT_EQ(rig.tick_reads, 0);
  EXPECT_EQ(rig.adapter->line_queries, 0);
  EXPECT_EQ(rig.pings, 0);

  ManualTimer timer{clock};
  telemetry.start(timer.timer());
  telemetry.start(timer.timer());
  // Lets the lane finish the calls start queued, so the first ping and zone read are counted
  // before the checks.
  telemetry.wait_for_queued_sources();
  EXPECT_EQ(rig.pings, 1) << "the first ping at once";
  EXPECT_EQ(rig.zone_reads, 1) << "the first thermal-zone query at once";
  clock.advance(10s);
  timer.fire_due();
  telemetry.wait_for_queued_sources();
  EXPECT_EQ(rig.pings, 2) << "one ping 10 s later, from one schedule only";
  EXPECT_EQ(rig.zone_reads, 1) << "the zones wait 15 s";
  EXPECT_EQ(rig.clock_fallback_reads, 0);
}

// Priming sleeps once on the manual clock and runs GPU detection on the lane; afterwards sampling
// needs no more waiting.
TEST(RigTelemetry, PrimeTakesTheSlowFirstReadingsSoTheNextOnesAreWarm) {
  FakeTelemetryRig rig;
  const platform::Sources sources = rig.sources();
  platform::ManualClock clock;
  platform::NvmlHandle nvml("libnvidia-ml-absent.so.1");
  RigTelemetry telemetry(clock, sources, nvml, "127.0.0.1", {}, rig.slow());
  ManualTimer timer{clock};
  telemetry.start(timer.timer());

  // Set before priming so the processors report a clock and no fallback clock query is scheduled.
  rig.frequencies_mhz = {3000, 3200};
  telemetry.prime();
  EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::nanoseconds>{120ms})) << "the sampler's two refreshes";
  telemetry.wait_for_queued_sources();
  EXPECT_EQ(rig.adapter->line_queries, 1) << "GPU detection ran on the sources' lane";
  EXPECT_EQ(rig.clock_fallback_reads, 0) << "processors with a clock need no clock query";

  // Counts the sleeps so far; sample_counters must add none, because priming already took the
  // baseline reading that rates are computed against.
  const auto sleeps_before = clock.sleeps().size();
  // The mean of 3000 and 3200.
  EXPECT_EQ(telemetry.cpu_freq_mhz(), 3100u);
  telemetry.sample_counters();
  EXPECT_EQ(clock.sleeps().size(), sleeps_before) << "a primed sampler never waits again";
}

// With the rig's zero clocks, priming schedules the fallback query, whose 2400 becomes the CPU
// clock, and the manual timer then repeats it once per 4 s.
TEST(RigTelemetry, ProcessorsWithoutAClockScheduleTheClockQueryWhilePriming) {
  FakeTelemetryRig rig;
  const platform::Sources sources = rig.sources();
  platform::ManualClock clock;
  platform::NvmlHandle nvml("libnvidia-ml-absent.so.1");
  RigTelemetry telemetry(clock, sources, nvml, "127.0.0.1", {}, rig.slow());
  ManualTimer timer{clock};
  telemetry.start(timer.timer());

  telemetry.prime();
  telemetry.wait_for_queued_sources();
  EXPECT_EQ(rig.clock_fallback_reads, 1);
  EXPECT_EQ(telemetry.cpu_freq_mhz(), 2400u) << "the query's reading";
  telemetry.sample_counters();
  clock.advance(4s);
  timer.fire_due();
  telemetry.wait_for_queued_sources();
  EXPECT_EQ(rig.clock_fallback_reads, 2) << "every 4 s, from one schedule only";
}

// Until the first sample of the counters a snapshot has no CPU load or
// memory reading and records neither; each sample's rates cover the time
// since the one before, and snapshots in between read the same sample.
TEST(RigTelemetry, SnapshotsReadTheLastSampleOfTheCounters) {
  // Counter snapshots: the rates and load come from the last two samples, and every snapshot
  // between samples reads those same values again.
  FakeTelemetryRig rig;
  const platform::Sources sources = rig.sources();
  platform::ManualClock clock;
  platform::NvmlHandle nvml("libnvidia-ml-absent.so.1");
  RigTelemetry telemetry(clock, sources, nvml, "127.0.0.1", {}, rig.slow());
  std::vector<std::string> recorded;
  // The recording callback keeps only the metric names, so the test can count how often each
  // metric was recorded.
  const RigReaders readers =
      telemetry.readers([&recorded](std::string_view metric, double) { recorded.emplace_back(metric); });

  // Before any sample the load is -1 for no reading, memory and clock are zero and the model is
  // unknown.
  auto snapshot = assemble_rig_health(readers);
  EXPECT_EQ(rig.tick_reads, 0) << "the snapshot itself reads no counter";
  EXPECT_EQ(snapshot.cpu_usage.current_pct, -1.0);
  EXPECT_EQ(snapshot.ram_total_gb, 0.0);
  EXPECT_EQ(snapshot.ram_used_pct, 0.0);
  EXPECT_EQ(snapshot.cpu_freq_mhz, 0u);
  EXPECT_EQ(snapshot.cpu_model, "(unknown)");
  EXPECT_TRUE(recorded.empty()) << "no reading is recorded as a zero";

  rig.frequencies_mhz = {3000, 3200};
  // Two samples 5 s apart: the first is the baseline and the second gives the rates and the 37.5 %
  // load worked out at the rig's fields.
  telemetry.sample_counters();
  clock.advance(5s);
  rig.received_bytes += 625'000;
  rig.transmitted_bytes += 62'500;
  telemetry.sample_counters();
  // Tick reads after the second sample; the snapshots in the loop must not add to it.
  const int tick_reads = rig.tick_reads;
  // Two polls, 5 s apart, both read the one last sample and must give identical values.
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
  // Two recordings per metric, one for each poll, and none from the snapshot taken before the
  // first sample.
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

  // Counts the entry and wakes wait_entered before blocking; released is never cleared, so only
  // calls that enter before release wait.
  void enter() {
    std::unique_lock lock(mutex);
    ++entered;
    changed.notify_all();
    changed.wait(lock, [this] { return released; });
  }
  template <class F>
  auto holding(F reader) {
    // Wraps any reader so each call passes through enter first and then forwards its arguments
    // unchanged; the Hold must outlive the wrapped reader.
    return [this, reader = std::move(reader)](auto&&... args) {
      enter();
      return reader(std::forward<decltype(args)>(args)...);
    };
  }
  // Returns as soon as some call has entered a held reader.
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

// Detection that blocks in hold.enter and then finds an adapter whose model the cases look for in
// snapshots.
struct HeldAdapter final : platform::GpuAdapterQueries {
  Hold& hold;
  explicit HeldAdapter(Hold& held) : hold(held) {}
  std::optional<platform::GpuAdapter> find_adapter() override {
    hold.enter();
    return platform::GpuAdapter{"NVIDIA GeForce RTX 3080", 4293918720, "31.0.15.3623", 0x10de, 0x2206};
  }
  std::optional<std::uint64_t> adapter_memory_bytes(std::string_view) override { return std::nullopt; }
};

// The snapshot reads memory only: whichever reader is held (by the
// counters' sample or by a cache's refresh on the sources' lane), snapshots
// still come back without calling it again, and its reading arrives once it
// is released.
TEST(RigTelemetry, ASnapshotReturnsWhileAReaderIsHeld) {
  // Each case wraps one reader in a Hold, and arrived tells whether that reader's value has
  // reached a snapshot.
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
    RigTelemetry telemetry(clock, sources, nvml, "127.0.0.1", {}, rig.slow());
    const RigReaders readers = telemetry.readers([](std::string_view, double) {});
    // Sampling runs on its own thread because it may block inside a held counter reader.
    std::thread counters([&telemetry] { telemetry.sample_counters(); });
    // This snapshot hands the cache refreshes to the sources' lane, where a held cache reader then
    // blocks; for a held counter reader the thread above is the one that blocks.
    assemble_rig_health(readers);
    // Either way, one call is now inside the held reader.
    hold.wait_entered();
    // Snapshots taken while the reader is held must return, without that reader's value and
    // without calling it a second time.
    EXPECT_FALSE(c.arrived(assemble_rig_health(readers)));
    assemble_rig_health(readers);
    EXPECT_EQ(hold.entries(), 1) << "no second call into the held reader";
    hold.release();
    // The sampling thread can finish only once the reader is released.
    counters.join();
    telemetry.wait_for_queued_sources();
    // A finished refresh is read by the next snapshot.
    assemble_rig_health(readers);
    // The snapshot above picks up the refresh that finished after release and may queue another;
    // this wait lets that one settle before the check.
    telemetry.wait_for_queued_sources();
    EXPECT_TRUE(c.arrived(assemble_rig_health(readers)));
  }
}

// A source that blocks without limit is written off at its deadline: the
// counters' samples keep coming every period, the source's readings show
// "no reading" with one WARN naming it, the thermal status is answered, and
// once the source is released it is read again after its back-off.
TEST(RigTelemetry, AWedgedSourceIsWrittenOffAndTheRestGoesOn) {
  struct Case {
    const char* source;  // as the WARN names it
    // wedge replaces one source with a reader that blocks in the Hold until release.
    std::function<void(platform::Sources&, SlowQueries&, Hold&)> wedge;
    std::function<bool(const records::SystemSnapshot&)> read;  // the source's reading is there
  };
  const std::vector<Case> cases = {
      {"GPU detection",
       [](platform::Sources& s, SlowQueries&, Hold& h) { s.gpu_adapter_queries = std::make_shared<HeldAdapter>(h); },
       [](const records::SystemSnapshot& snapshot) { return snapshot.gpu.model == "NVIDIA GeForce RTX 3080"; }},
      {"GPU readings",  // one reading of the AMD source
       [](platform::Sources& s, SlowQueries&, Hold& h) {
         s.read_amd_gpus = h.holding([] {
           platform::AmdGpu gpu;
           gpu.temperature_c = 70.0;
           return platform::AmdReadResult(std::vector<platform::AmdGpu>{gpu});
         });
       },
       [](const records::SystemSnapshot& snapshot) { return snapshot.gpu_temp.current == 70.0; }},
      {"GPU readings",  // the vendor tool never ends
       [](platform::Sources&, SlowQueries& q, Hold& h) {
         q.nvidia_smi = h.holding(
             [](std::chrono::milliseconds) { return parse_nvidia_smi_line("0, GPU, 65, 3, 1, 2, 3, 4, 5, 6\n"); });
       },
       [](const records::SystemSnapshot& snapshot) { return snapshot.gpu_temp.current == 65.0; }},
      {"disk sizes",  // a statvfs that blocks
       [](platform::Sources&, SlowQueries& q, Hold& h) {
         q.disks = h.holding([] {
           records::DiskInfo disk;
           disk.mount = "/";
           disk.total_gb = 100;
           return DiskReadings{{50.0, 100.0}, {disk}};
         });
       },
       [](const records::SystemSnapshot& snapshot) { return snapshot.disks.size() == 1; }},
      {"ping",
       [](platform::Sources&, SlowQueries& q, Hold& h) {
         q.ping =
             h.holding([](std::string_view, std::chrono::milliseconds) { return std::optional<std::uint32_t>(12); });
       },
       [](const records::SystemSnapshot& snapshot) { return snapshot.net_ping_ms == 12u; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    vyk::testing::LogCapture logs;
    FakeTelemetryRig rig;
    Hold hold;
    platform::Sources sources = rig.sources();
    SlowQueries slow = rig.slow();
    c.wedge(sources, slow, hold);
    platform::ManualClock clock;
    platform::NvmlHandle nvml("libnvidia-ml-absent.so.1");
    // Every source gets a 5 s deadline, which is the limit named in the expected WARN.
    const SourceDeadlines deadlines{5s, 5s, 5s, 5s, 5s};
    RigTelemetry telemetry(clock, sources, nvml, "127.0.0.1", deadlines, std::move(slow));
    app::Scheduler scheduler(clock);
    // Runs each task on the calling thread, so due tasks run inside run_due.
    const Lane at_once = [](std::function<void()> task) { task(); };
    // The telemetry's timer goes through the same scheduler as the counters' samples, so one
    // run_due drives both.
    telemetry.start([&](SourceLane::Duration delay, std::function<void()> task) {
      scheduler.after(delay, at_once, std::move(task), "telemetry timer");
    });
    app::schedule_counter_samples(scheduler, at_once, telemetry);
    const RigReaders readers = telemetry.readers([](std::string_view, double) {});

    assemble_rig_health(readers);  // hands GPU detection, the GPU read and the disks to the lane
    // From here the wedged call sits in the Hold.
    hold.wait_entered();
    std::promise<bool> thermal;
    // Asked while the source is stuck; the answer must still come, and the promise carries it to
    // the check after the periods.
    telemetry.read_fresh_gpu_telemetry([&thermal](const std::vector<GpuTelemetry>& rows) {
      thermal.set_value(!rows.empty() && rows[0].temperature_c.has_value());
    });
    // Three sample periods: the counters must be read in every one, although the wedged call never
    // returns.
    for (int period = 1; period <= 3; ++period) {
      clock.advance(RigTelemetry::kSampleEvery);
      const int before = rig.tick_reads;
      scheduler.run_due();  // the deadline passes in the first period
      EXPECT_GT(rig.tick_reads, before) << "the counters' sample of period " << period;
      // The calls behind the stuck one run on a fresh thread; each period's
      // calls settle before the clock moves on.
      telemetry.wait_for_queued_sources();
      EXPECT_GE(assemble_rig_health(readers).cpu_usage.current_pct, 0.0);
      telemetry.wait_for_queued_sources();
    }
    // get blocks until the callback runs; false means no row with a temperature was given.
    EXPECT_EQ(thermal.get_future().get(), false) << "the thermal status is answered, without a reading";
    // Exactly one call counts as stuck across all the periods.
    EXPECT_EQ(telemetry.source_lane().stuck_calls(), 1u);
    EXPECT_FALSE(c.read(assemble_rig_health(readers)));
    std::vector<std::string> warnings;
    // Keeps only the WARN lines that name this case's source.
    for (const auto& message : logs.messages("WARN")) {
      if (message.find(c.source) != std::string::npos) warnings.push_back(message);
    }
    ASSERT_EQ(warnings.size(), 1u) << "one WARN while the source stays stalled";
    EXPECT_NE(warnings[0].find("did not answer within 5 s"), std::string::npos) << warnings[0];
    EXPECT_EQ(hold.entries(), 1) << "a stalled source is not called again while its call is stuck";

    // After release the stuck call returns; the loop waits until the lane no longer counts it
    // before the clock moves on.
    hold.release();
    while (telemetry.source_lane().stuck_calls() != 0) std::this_thread::yield();
    bool recovered = false;
    for (int step = 0; step < 12 && !recovered; ++step) {  // 2 minutes: past the 30 s back-off
      // Each step moves 10 s, runs the due timers and samples, takes a snapshot to queue
      // refreshes, lets them settle and then checks for the reading.
      clock.advance(10s);
      scheduler.run_due();
      assemble_rig_health(readers);
      telemetry.wait_for_queued_sources();
      recovered = c.read(assemble_rig_health(readers));
    }
    EXPECT_TRUE(recovered) << "the source is read again once released";
    EXPECT_TRUE(logs.contains(std::string(c.source) + " returned after its deadline"));
  }
}

// A snapshot's GPU rows are never older than 2 s: within 2 s of a read the
// snapshot is taken at once from the cache; after that it waits for a fresh
// read on the sources' lane, which every caller waiting meanwhile shares.
TEST(RigTelemetry, ASnapshotsGpuRowsAreAtMostTwoSecondsOld) {
  FakeTelemetryRig rig;
  SlowQueries slow = rig.slow();
  std::atomic<int> tool_runs{0};
  // Each run reports 60 plus its run number, so 61 marks the first read and 62 the second.
  slow.nvidia_smi = [&tool_runs](std::chrono::milliseconds) {
    const int run = ++tool_runs;
    return parse_nvidia_smi_line("0, GPU, " + std::to_string(60 + run) + ", 3, 1, 2, 3, 4, 5, 6\n");
  };
  const platform::Sources sources = rig.sources();
  platform::ManualClock clock;
  platform::NvmlHandle nvml("libnvidia-ml-absent.so.1");
  RigTelemetry telemetry(clock, sources, nvml, "127.0.0.1", {}, std::move(slow));
  // fresh_snapshot takes the readers through a shared pointer.
  auto readers = std::make_shared<const RigReaders>(telemetry.readers([](std::string_view, double) {}));
  // Blocks on the promise until fresh_snapshot answers, whichever thread the answer comes from.
  const auto snapshot_temperature = [&] {
    std::promise<double> answered;
    telemetry.fresh_snapshot(
        readers, [&answered](records::SystemSnapshot snapshot) { answered.set_value(snapshot.gpu_temp.current); });
    return answered.get_future().get();
  };

  EXPECT_EQ(snapshot_temperature(), 61.0) << "the first snapshot waits for the first read";
  clock.advance(1500ms);
  bool at_once = false;
  telemetry.fresh_snapshot(
      readers, [&at_once](records::SystemSnapshot snapshot) { at_once = snapshot.gpu_temp.current == 61.0; });
  EXPECT_TRUE(at_once) << "rows 1.5 s old: answered on the calling thread, from the cache";
  EXPECT_EQ(tool_runs, 1);
  // This makes the rows exactly 2 s old, which already counts as too old to serve from the cache.
  clock.advance(500ms);
  EXPECT_EQ(snapshot_temperature(), 62.0) << "rows 2 s old are read again first";
  EXPECT_EQ(tool_runs, 2);
}

#ifndef _WIN32
// A tool that a source runs gets the source's deadline as its own limit, and
// once the call has ended (written off at the deadline, then killed at the
// limit), neither the tool nor the child it started is left running. The
// stand-in tool is a shell script that starts a child and hangs.
TEST(RigTelemetry, AHungToolAndTheChildItStartedEndWithTheirCall) {
  // Atomic because the call writes it on the lane's thread while the test thread reads it.
  struct ToolCall {
    std::atomic<std::chrono::milliseconds> limit{};
    std::atomic<bool> returned{false};
  };
  struct Case {
    const char* tool;
    std::chrono::seconds deadline;  // as SourceDeadlines below gives it
    std::function<void(SlowQueries&, std::string folder, ToolCall&)> use;
    // The ping case queues nothing here because start already runs the first ping.
    std::function<void(RigTelemetry&)> run;  // queues a call (the ping's first runs at start)
  };
  const std::vector<Case> cases = {
      {"nvidia-smi", 1s,
       [](SlowQueries& q, std::string folder, ToolCall& call) {
         q.nvidia_smi = [folder, &call](std::chrono::milliseconds limit) {
           call.limit = limit;
           auto rows = read_nvidia_smi_rows(limit, folder);
           call.returned = true;
           return rows;
         };
       },
       [](RigTelemetry& telemetry) { telemetry.read_gpu_telemetry_without_waiting(); }},
      {"ping", 2s,
       [](SlowQueries& q, std::string folder, ToolCall& call) {
         q.ping = [folder, &call](std::string_view target, std::chrono::milliseconds limit) {
           call.limit = limit;
           auto reply = ping_once(target, limit, folder);
           call.returned = true;
           return reply;
         };
       },
       [](RigTelemetry&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    vyk::testing::TempDir dir;
    const auto pids = dir.path() / "pids";
    // The script starts a background sleep, writes the shell's process ID and the child's ID to
    // the pids file, then execs a sleep in place of the shell, so the first ID stays the tool's
    // process.
    dir.write_script(std::filesystem::path("bin") / c.tool,
                     "/bin/sleep 600 &\necho \"$$ $!\" > '" + pids.string() + "'\nexec /bin/sleep 600\n");
    FakeTelemetryRig rig;
    SlowQueries slow = rig.slow();
    ToolCall call;
    c.use(slow, (dir.path() / "bin").string(), call);
    const platform::Sources sources = rig.sources();
    platform::ManualClock clock;
    platform::NvmlHandle nvml("libnvidia-ml-absent.so.1");
    const SourceDeadlines deadlines{.gpu_detection = 30s, .gpu_readings = 1s, .disks = 10s, .ping = 2s};
    RigTelemetry telemetry(clock, sources, nvml, "127.0.0.1", deadlines, std::move(slow));
    app::Scheduler scheduler(clock);
    const Lane at_once = [](std::function<void()> task) { task(); };
    telemetry.start([&](SourceLane::Duration delay, std::function<void()> task) {
      scheduler.after(delay, at_once, std::move(task), "telemetry timer");
    });
    c.run(telemetry);

    // Both IDs are written only once the tool and its child are running.
    ASSERT_TRUE(vyk::testing::wait_until([&] { return vyk::testing::read_pids(pids).size() == 2; }))
        << "the tool started its child";
    // Moving the clock by the source's deadline and running the due tasks writes the call off.
    clock.advance(c.deadline);
    scheduler.run_due();  // writes the call off, unless the tool's limit has ended it already
    ASSERT_TRUE(vyk::testing::wait_until([&] { return call.returned.load(); })) << "the call ended";
    // The tool got its source's deadline as its limit: 1 s for GPU readings, 2 s for the ping.
    EXPECT_EQ(call.limit.load(), c.deadline) << "the tool's limit is its source's deadline";
    const std::vector<pid_t> started = vyk::testing::read_pids(pids);
    // Once the call has ended, the tool and its child must both have exited.
    EXPECT_FALSE(vyk::testing::still_runs(started[0])) << "the tool";
    EXPECT_FALSE(vyk::testing::still_runs(started[1])) << "the tool's child";
  }
}
#endif

}  // namespace
}  // namespace vyk::system
