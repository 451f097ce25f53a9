/*
 * Checks the in-process GPU engine reader against a fake root that holds dev/dri and proc trees.
 * parse_drm_fdinfo turns one fdinfo text into a driver, a device, a client id and busy nanoseconds
 * for each engine, and engine_kind_for maps engine names to kinds. DrmEngineCounters walks the
 * proc/<pid>/fd links, reads the matching fdinfo files and reports each engine's load as the
 * growth of its busy time over clock time between two collections. The ManualClock records waits
 * instead of sleeping, and advance() sets the interval.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/linux/drm_engine_counters.hpp"
#include "platform/sources.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace vyk::platform {
namespace {

using namespace std::chrono_literals;

using vyk::testing::LogCapture;

using vyk::testing::TempDir;

// --- Linux: DRM fdinfo ---

TEST(DrmFdinfo, ParsesClientAndEngineBusyTimes) {
  // Only drm-engine-<name> lines with a number before ' ns' become engines. The capacity-video
  // line is a capacity, not a busy time, and odd's 'abc' is not a number, so the map ends with
  // render, copy and video alone.
  auto usage = parse_drm_fdinfo(
      "pos:\t0\nflags:\t02100002\nmnt_id:\t24\nino:\t1027\n"
      "drm-driver:\ti915\ndrm-pdev:\t0000:00:02.0\ndrm-client-id:\t42\n"
      "drm-engine-render:\t25000000 ns\ndrm-engine-copy:\t0 ns\ndrm-engine-video:\t5000 ns\n"
      "drm-engine-capacity-video:\t2\ndrm-engine-odd:\tabc ns\ndrm-total-local:\t0\n");
  ASSERT_TRUE(usage.has_value());
  EXPECT_EQ(usage->driver, "i915");
  EXPECT_EQ(usage->pdev, "0000:00:02.0");
  EXPECT_EQ(usage->client_id, 42u);
  EXPECT_EQ(usage->engine_busy_ns,
            (std::map<std::string, std::uint64_t>{{"render", 25000000}, {"copy", 0}, {"video", 5000}}));
  // Text with no drm- keys is not a DRM client, so the result is no usage at all rather than an
  // empty one.
  EXPECT_EQ(parse_drm_fdinfo("pos:\t0\nflags:\t02\n"), std::nullopt);
  // Names from different drivers meet on one kind: gfx and render both count as render, dma as
  // copy, dec as video decode, and an unlisted name such as jpeg as other.
  EXPECT_EQ(engine_kind_for("gfx"), GpuEngineKind::render);
  EXPECT_EQ(engine_kind_for("render"), GpuEngineKind::render);
  EXPECT_EQ(engine_kind_for("dma"), GpuEngineKind::copy);
  EXPECT_EQ(engine_kind_for("dec"), GpuEngineKind::video_decode);
  EXPECT_EQ(engine_kind_for("jpeg"), GpuEngineKind::other);
}

// Writes one fake open DRM file for a pid and fd. The fd is a link to a render node path, and its
// fdinfo carries amdgpu-style gfx and dma busy times, so calling it again with larger values moves
// that client's counters forward.
void write_client(const TempDir& root, int pid, int fd, std::uint64_t client, std::uint64_t render_ns,
                  std::uint64_t copy_ns) {
  const auto fd_path = root.path() / "proc" / std::to_string(pid) / "fd" / std::to_string(fd);
  std::filesystem::create_directories(fd_path.parent_path());
  std::error_code ignored;
  // The link may remain from an earlier call, and create_symlink fails on an existing name, so the
  // link is removed first; a missing link is not an error here.
  std::filesystem::remove(fd_path, ignored);
  std::filesystem::create_symlink("/dev/dri/renderD128", fd_path);
  root.write("proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd),
             "drm-driver:\tamdgpu\ndrm-pdev:\t0000:03:00.0\ndrm-client-id:\t" + std::to_string(client) +
                 "\ndrm-engine-gfx:\t" + std::to_string(render_ns) + " ns\ndrm-engine-dma:\t" +
                 std::to_string(copy_ns) + " ns\n");
}

TEST(DrmEngineCounters, LoadIsBusyTimeOverElapsedTimeBetweenCollections) {
  LogCapture logs;
  TempDir root;
  root.write("dev/dri/renderD128", "");
  write_client(root, 100, 5, 7, 1'000'000'000, 0);
  write_client(root, 100, 6, 7, 1'000'000'000, 0);  // the same client twice counts once
  // Not a DRM file: ignored even with an fdinfo that looks like one.
  std::filesystem::create_symlink("/dev/null", root.path() / "proc/100/fd/9");
  root.write("proc/100/fdinfo/9", "drm-client-id:\t99\ndrm-engine-gfx:\t1 ns\n");
  root.write("proc/self/fd/.keep", "");  // not a process id
  platform::ManualClock clock;
  DrmEngineCounters counters(root.path(), clock);

  // The first read takes the baseline, waits 500 ms and collects again.
  write_client(root, 200, 3, 8, 0, 0);
  // Client 8's file is written before this read, so it is part of the baseline; fd 9 and the self
  // folder add nothing.
  auto first = counters.read();
  ASSERT_TRUE(first.has_value());
  // With no earlier collection, the first read collects, sleeps 500 ms on the clock and collects
  // again, so it already has an interval. ManualClock records that sleep and moves its time by it.
  EXPECT_EQ(clock.sleeps(), std::vector<std::chrono::nanoseconds>{500ms});
  // Clients 7 and 8 each report a gfx and a dma engine, which gives four samples. No counter moved
  // during the 500 ms, so every load is zero.
  EXPECT_EQ(first->size(), 4u);  // two clients, two engines, nothing busy
  for (const auto& sample : *first) EXPECT_EQ(sample.load_pct, 0.0);
  EXPECT_EQ(logs.count("INFO", "GPU engine counters open in-process (DRM fdinfo)"), 1);

  // The second read measures from the last collection, 1 s earlier, so it has nothing more to wait
  // for.
  clock.advance(1s);
  // Client 7's gfx rises by 250,000,000 ns in 1,000,000,000 ns, a 25% load, and its dma by
  // 100,000,000 ns, which is 10%. Both fds carry the same numbers, yet they yield a single pair of
  // samples.
  write_client(root, 100, 5, 7, 1'250'000'000, 100'000'000);
  write_client(root, 100, 6, 7, 1'250'000'000, 100'000'000);
  // Client 8's gfx rises from 0 to 500,000,000 ns over the same second, giving 50%, while its dma
  // stays at 0%.
  write_client(root, 200, 3, 8, 500'000'000, 0);
  write_client(root, 300, 4, 9, 900'000'000, 0);  // new: no interval yet
  auto second = counters.read();
  ASSERT_TRUE(second.has_value());
  // Client 9 has no earlier collection, so it is absent. The expected list puts each client's dma
  // before its gfx, and client 7 before client 8.
  const std::vector<EngineSample> expected = {
      {GpuEngineKind::copy, 10.0},    // client 7's dma
      {GpuEngineKind::render, 25.0},  // client 7's gfx
      {GpuEngineKind::copy, 0.0},
      {GpuEngineKind::render, 50.0},
  };
  EXPECT_EQ(*second, expected);
  EXPECT_EQ(clock.sleeps().size(), 1u);  // a second later: no wait
}

TEST(DrmEngineCounters, NoDrmDeviceIsNoReadingAndNoClientsAnEmptyList) {
  platform::ManualClock clock;
  TempDir root;
  root.write("proc/1/status", "");
  DrmEngineCounters counters(root.path(), clock);
  // Without a dev/dri node under the root, the reader gives no reading and does not sleep.
  EXPECT_EQ(counters.read(), std::nullopt);
  EXPECT_TRUE(clock.sleeps().empty());

  root.write("dev/dri/card0", "");
  // Once a card node exists, the same reader gives an empty list, because no process holds a DRM
  // file.
  EXPECT_EQ(counters.read(), std::vector<EngineSample>{});
}

TEST(ReadGpuEngineUtilization, RealMachineWithoutDrmDeviceHasNoReading) {
  std::error_code error;
  // Runs against the real machine, so where /dev/dri exists the test is skipped rather than
  // failed.
  if (std::filesystem::exists("/dev/dri", error)) GTEST_SKIP() << "this machine has a DRM device";
  NvmlHandle nvml("libnvidia-ml-absent.so.1");
  // With no DRM device and an NVML handle for a library that is not installed, the combined
  // sources have no engine reading.
  EXPECT_EQ(make_sources(nvml, system_clock()).read_gpu_engines(), std::nullopt);
}

}  // namespace
}  // namespace vyk::platform
