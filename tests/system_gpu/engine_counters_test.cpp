/*
 * Tests for GPU engine utilization sampling through two back ends: Windows PDH counters, driven
 * through a scripted PdhApi, and Linux DRM fdinfo files under a temporary root. A read opens the
 * PDH query lazily, primes it with one collection, waits half a second and collects again before
 * reading the formatted array. Failures either close the query so the next read reopens it, or
 * keep it open, depending on which step failed. The DRM side takes a baseline of per-client busy
 * nanoseconds and turns the difference at the next collection into a percentage of the elapsed
 * time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "system/pdh_gpu.hpp"
#include "system/pdh_gpu_drm.hpp"

namespace vyk::system {
namespace {

using namespace std::chrono_literals;
using vyk::testing::LogCapture;
using vyk::testing::TempDir;

// Builds a PdhCounterItem from its three fields so the test tables stay short.
PdhCounterItem item(std::u16string name, std::uint32_t status, double value) {
  return {std::move(name), status, value};
}

TEST(CollectEngineValues, KeepsValidFiniteItemsWithGoodNames) {
  // An unpaired surrogate makes this name invalid UTF-16, so it cannot be converted to UTF-8 and
  // its item is dropped even though its status and value are fine.
  const std::u16string bad_name{u'e', static_cast<char16_t>(0xD800), u'x'};
  // Items with statuses other than 0 are kept only when they are valid or new data, and NaN or
  // infinite values are dropped. The remaining names are converted from UTF-16 to UTF-8 in input
  // order.
  auto samples = collect_engine_values({
      item(u"pid_1_eng_0_engtype_3D", kPdhCstatusValidData, 12.5),
      item(u"pid_2_eng_0_engtype_3D", kPdhCstatusNewData, 3),
      item(u"pid_3_eng_0_engtype_3D", 2, 50),  // neither valid nor new
      item(u"pid_4_eng_0_engtype_3D", 0, std::numeric_limits<double>::quiet_NaN()),
      item(u"pid_5_eng_0_engtype_3D", 0, std::numeric_limits<double>::infinity()),
      item(bad_name, 0, 7),
      item(u"caf\u00e9_\U0001F600", 0, 1),
  });
  // Only the first two items and the last survive. The non-BMP character checks that a surrogate
  // pair is converted as one code point.
  const std::vector<EngineSample> expected = {
      {"pid_1_eng_0_engtype_3D", 12.5}, {"pid_2_eng_0_engtype_3D", 3}, {"caf\u00e9_\U0001F600", 1}};
  EXPECT_EQ(samples, expected);
}

// A scripted PDH: each call takes the next status from its queue (0 when
// empty) and is recorded.
class ScriptedPdh final : public PdhApi {
 public:
  // Each queue is consumed front first, one entry per call, and an empty queue answers 0. Tests
  // therefore script only the calls whose status matters.
  std::deque<std::uint32_t> open_statuses, add_statuses, collect_statuses;
  std::deque<FormattedArray> arrays;
  // Records the order of every PDH call so tests can check opening, priming, collecting and
  // closing sequences.
  std::vector<std::string> calls;
  std::vector<std::uint32_t> buffer_sizes;

  // Hands out a fresh handle number on each open, so a reopened query gets a new handle.
  std::uint32_t open_query(Handle* query) override {
    calls.push_back("open");
    *query = ++queries_;
    return next(open_statuses);
  }
  // Records "add ?" when the code asks for any path other than the GPU engine counter path, which
  // makes a wrong path show up in the call list.
  std::uint32_t add_english_counter(Handle, std::u16string_view path, Handle* counter) override {
    calls.push_back(path == kGpuEngineCounterPath ? "add" : "add ?");
    *counter = 7;
    return next(add_statuses);
  }
  std::uint32_t collect_query_data(Handle) override {
    calls.push_back("collect");
    return next(collect_statuses);
  }
  // With no scripted array left, the answer is a default FormattedArray. Reads then treat it as a
  // successful array with no items.
  FormattedArray formatted_counter_array(Handle, std::uint32_t buffer_size) override {
    calls.push_back("array");
    buffer_sizes.push_back(buffer_size);
    if (arrays.empty()) return {};
    auto answer = arrays.front();
    arrays.pop_front();
    return answer;
  }
  void close_query(Handle) override { calls.push_back("close"); }

 private:
  static std::uint32_t next(std::deque<std::uint32_t>& statuses) {
    if (statuses.empty()) return 0;
    auto status = statuses.front();
    statuses.pop_front();
    return status;
  }
  Handle queries_ = 0;
};

// A successful array answer: status 0, no size request, and the given items.
PdhApi::FormattedArray items_answer(std::vector<PdhCounterItem> items) {
  return {0, 0, std::move(items)};
}

// The first read performs the whole opening: open, add counter, a priming collect, a 500 ms wait
// and the real collect. It then sizes the array in two calls.
TEST(PdhEngineCounters, FirstReadOpensPrimesWaitsAndReads) {
  LogCapture logs;
  ScriptedPdh pdh;
  // The first array call asks for 100 bytes with kPdhMoreData. The read retries with a larger
  // buffer and gets the items.
  pdh.arrays = {{kPdhMoreData, 100, {}}, items_answer({item(u"a_engtype_3D", 0, 42)})};
  platform::ManualClock clock;
  PdhEngineCounters counters(pdh, clock);

  auto samples = counters.read();
  ASSERT_TRUE(samples.has_value());
  EXPECT_EQ(*samples, (std::vector<EngineSample>{{"a_engtype_3D", 42}}));
  EXPECT_EQ(pdh.calls, (std::vector<std::string>{"open", "add", "collect", "collect", "array", "array"}));
  EXPECT_EQ(pdh.buffer_sizes, (std::vector<std::uint32_t>{0, 112}));  // 100 rounded up to 104, plus 8
  EXPECT_EQ(clock.sleeps(), std::vector<std::chrono::nanoseconds>{500ms});
  EXPECT_EQ(logs.count("INFO", "GPU engine counters open in-process (PDH)"), 1);
}

// Collections must be at least 500 ms apart. A read that comes sooner sleeps only for the rest of
// the interval.
TEST(PdhEngineCounters, CollectionsAreSpacedByHalfASecond) {
  ScriptedPdh pdh;
  platform::ManualClock clock;
  PdhEngineCounters counters(pdh, clock);
  ASSERT_TRUE(counters.read().has_value());
  clock.advance(100ms);
  ASSERT_TRUE(counters.read().has_value());
  clock.advance(600ms);
  ASSERT_TRUE(counters.read().has_value());
  // The second read came 100 ms after the first collection and waits 400 ms. The third came 600 ms
  // later and does not wait at all.
  EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::nanoseconds>{500ms, 400ms}));
}

TEST(PdhEngineCounters, FailedCollectionClosesAndTheNextReadReopens) {
  LogCapture logs;
  ScriptedPdh pdh;
  // With both collections failing at the second call, the read closes the query instead of reading
  // the array.
  pdh.collect_statuses = {0, 0xC0000BC6u};  // priming fine, the collection fails
  platform::ManualClock clock;
  PdhEngineCounters counters(pdh, clock);
  EXPECT_EQ(counters.read(), std::nullopt);
  EXPECT_EQ(logs.count("WARN", "PdhCollectQueryData failed: 0xc0000bc6; reopening next time"), 1);
  EXPECT_EQ(pdh.calls.back(), "close");

  // The collect queue is now empty, so every later call succeeds. The reopen logs the opening
  // message a second time.
  EXPECT_TRUE(counters.read().has_value());
  EXPECT_EQ(logs.count("INFO", "GPU engine counters open in-process (PDH)"), 2);
}

TEST(PdhEngineCounters, OpeningFailuresLeaveNothingOpen) {
  LogCapture logs;
  platform::ManualClock clock;

  ScriptedPdh no_open;
  // When the open itself fails, nothing else is called, so there is nothing to close.
  no_open.open_statuses = {0x800007D0u};
  EXPECT_EQ(PdhEngineCounters(no_open, clock).read(), std::nullopt);
  EXPECT_EQ(logs.count("WARN", "PdhOpenQuery failed: 0x800007d0"), 1);

  ScriptedPdh no_counter;
  // A failed counter add must close the query that was just opened.
  no_counter.add_statuses = {0xC0000BB8u};
  PdhEngineCounters without_counter(no_counter, clock);
  EXPECT_EQ(without_counter.read(), std::nullopt);
  EXPECT_EQ(logs.count("WARN", "PdhAddEnglishCounter(\\GPU Engine(*)\\Utilization Percentage) failed: 0xc0000bb8"), 1);
  EXPECT_EQ(no_counter.calls, (std::vector<std::string>{"open", "add", "close"}));
  // The second read starts again from open at index 3, right after the first attempt's open, add,
  // close.
  EXPECT_TRUE(without_counter.read().has_value());  // tries the whole opening again
  EXPECT_EQ(no_counter.calls[3], "open");

  // The priming collect is the first collect, so this one status makes priming fail and the query
  // is closed.
  ScriptedPdh no_priming;
  no_priming.collect_statuses = {0x00000BADu};
  EXPECT_EQ(PdhEngineCounters(no_priming, clock).read(), std::nullopt);
  EXPECT_EQ(logs.count("WARN", "PdhCollectQueryData (priming) failed: 0x00000bad"), 1);
  EXPECT_EQ(no_priming.calls.back(), "close");
}

TEST(PdhEngineCounters, NoDataIsAnEmptyListOtherFailuresNoReading) {
  LogCapture logs;
  platform::ManualClock clock;

  // kPdhNoData from either collect is not an error. The read yields an empty list, meaning no
  // engines are reported.
  ScriptedPdh priming_no_data;  // priming with no data still opens
  priming_no_data.collect_statuses = {kPdhNoData, kPdhNoData};
  EXPECT_EQ(PdhEngineCounters(priming_no_data, clock).read(), std::vector<EngineSample>{});

  ScriptedPdh array_no_data;
  // kPdhNoData as the array status also means an empty list, not a failed read.
  array_no_data.arrays = {{kPdhNoData, 0, {}}};
  EXPECT_EQ(PdhEngineCounters(array_no_data, clock).read(), std::vector<EngineSample>{});

  ScriptedPdh no_items;
  no_items.arrays = {items_answer({})};
  EXPECT_EQ(PdhEngineCounters(no_items, clock).read(), std::vector<EngineSample>{});

  // An error status with no items is a failed read, not an idle GPU.
  ScriptedPdh failing;
  // The array status is an error that is neither kPdhNoData nor kPdhMoreData. It is logged at
  // DEBUG only and leaves the query open.
  failing.arrays = {{0xC0000BBAu, 0, {}}};
  PdhEngineCounters failing_counters(failing, clock);
  EXPECT_EQ(failing_counters.read(), std::nullopt);
  EXPECT_EQ(logs.count("DEBUG", "PdhGetFormattedCounterArray failed: 0xc0000bba"), 1);
  clock.advance(1s);
  EXPECT_TRUE(failing_counters.read().has_value());  // the query stayed open
  // Only one open in total shows the query was not closed and reopened after the failed array
  // read.
  EXPECT_EQ(std::count(failing.calls.begin(), failing.calls.end(), "open"), 1);

  ScriptedPdh growing;
  // Every answer asks for more data. Sizes are rounded up to a multiple of 8 plus 8: 10 gives 24
  // and 20 gives 32. The third request stops the retries.
  growing.arrays = {{kPdhMoreData, 10, {}}, {kPdhMoreData, 20, {}}, {kPdhMoreData, 30, {}}};
  logs.clear();
  EXPECT_EQ(PdhEngineCounters(growing, clock).read(), std::nullopt);
  EXPECT_EQ(growing.buffer_sizes, (std::vector<std::uint32_t>{0, 24, 32}));
  // Giving up after the retries yields no reading, and no DEBUG line carries that status.
  EXPECT_EQ(logs.count("DEBUG", "PdhGetFormattedCounterArray failed: 0x800007d2"), 0);
}

// --- Linux: DRM fdinfo ---

TEST(DrmFdinfo, ParsesClientAndEngineBusyTimes) {
  // Only drm-engine-<name> lines with a numeric "ns" value count as busy times. capacity lines and
  // the non-numeric "odd" engine are skipped, and unrelated keys are ignored.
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
  // Without the DRM keys the text is not a DRM client, so parsing gives no result.
  EXPECT_EQ(parse_drm_fdinfo("pos:\t0\nflags:\t02\n"), std::nullopt);
  // Engine names map to PDH-style engine types: gfx and render both become 3D, dec becomes
  // VideoDecode, and unknown names pass through unchanged.
  EXPECT_EQ(engine_type_for("gfx"), "3D");
  EXPECT_EQ(engine_type_for("render"), "3D");
  EXPECT_EQ(engine_type_for("dec"), "VideoDecode");
  EXPECT_EQ(engine_type_for("jpeg"), "jpeg");
}

// Lays out one DRM client under root: an fd symlink to the render node and an fdinfo file with
// amdgpu keys, a gfx busy time and a dma busy time.
void write_client(const TempDir& root, int pid, int fd, std::uint64_t client, std::uint64_t render_ns,
                  std::uint64_t copy_ns) {
  const auto fd_path = root.path() / "proc" / std::to_string(pid) / "fd" / std::to_string(fd);
  std::filesystem::create_directories(fd_path.parent_path());
  std::error_code ignored;
  // Removes any earlier link first, since create_symlink fails when the path exists and later
  // calls rewrite the same fd.
  std::filesystem::remove(fd_path, ignored);
  std::filesystem::create_symlink("/dev/dri/renderD128", fd_path);
  root.write("proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd),
             "drm-driver:\tamdgpu\ndrm-pdev:\t0000:03:00.0\ndrm-client-id:\t" + std::to_string(client) +
                 "\ndrm-engine-gfx:\t" + std::to_string(render_ns) + " ns\ndrm-engine-dma:\t" +
                 std::to_string(copy_ns) + " ns\n");
}

// Checks that each sample is the busy-time growth divided by the time between collections, as a
// percentage.
TEST(DrmEngineCounters, LoadIsBusyTimeOverElapsedTimeBetweenCollections) {
  LogCapture logs;
  TempDir root;
  root.write("dev/dri/renderD128", "");
  write_client(root, 100, 5, 7, 1'000'000'000, 0);
  // Two fds of one process share client id 7. The client is counted once, otherwise its busy time
  // would double.
  write_client(root, 100, 6, 7, 1'000'000'000, 0);  // the same client twice counts once
  // Not a DRM file: ignored even with an fdinfo that looks like one.
  std::filesystem::create_symlink("/dev/null", root.path() / "proc/100/fd/9");
  root.write("proc/100/fdinfo/9", "drm-client-id:\t99\ndrm-engine-gfx:\t1 ns\n");
  root.write("proc/self/fd/.keep", "");  // not a process id
  platform::ManualClock clock;
  DrmEngineCounters counters(root.path(), clock);

  // The first read takes the baseline, waits 500 ms and collects again.
  write_client(root, 200, 3, 8, 0, 0);
  auto first = counters.read();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(clock.sleeps(), std::vector<std::chrono::nanoseconds>{500ms});
  // Clients 7 and 8 each report gfx and dma. The baseline and the second collection are equal, so
  // every load is 0.
  EXPECT_EQ(first->size(), 4u);  // two clients, two engines, nothing busy
  for (const auto& [name, value] : *first) EXPECT_EQ(value, 0.0) << name;
  EXPECT_EQ(logs.count("INFO", "GPU engine counters open in-process (DRM fdinfo)"), 1);

  // The one second of clock time is the interval for the next load computation.
  clock.advance(1s);
  write_client(root, 100, 5, 7, 1'250'000'000, 100'000'000);
  write_client(root, 100, 6, 7, 1'250'000'000, 100'000'000);
  write_client(root, 200, 3, 8, 500'000'000, 0);
  write_client(root, 300, 4, 9, 900'000'000, 0);  // new: no interval yet
  auto second = counters.read();
  ASSERT_TRUE(second.has_value());
  // Client 7's gfx grew by 250 ms and its dma by 100 ms over 1 s, giving 25 % and 10 %. Client 8's
  // gfx grew by 500 ms, giving 50 %. dma is reported as Copy. EXPECT_EQ compares in order, so Copy
  // before 3D within each client is part of the check.
  const std::vector<EngineSample> expected = {
      {"pid_100_client_7_pdev_0000:03:00.0_engtype_Copy", 10.0},
      {"pid_100_client_7_pdev_0000:03:00.0_engtype_3D", 25.0},
      {"pid_200_client_8_pdev_0000:03:00.0_engtype_Copy", 0.0},
      {"pid_200_client_8_pdev_0000:03:00.0_engtype_3D", 50.0},
  };
  EXPECT_EQ(*second, expected);
  EXPECT_EQ(clock.sleeps().size(), 1u);  // a second later: no wait
}

// The DRM device directory is checked on every read: a missing one means no reading, and one with
// no clients means an empty list.
TEST(DrmEngineCounters, NoDrmDeviceIsNoReadingAndNoClientsAnEmptyList) {
  platform::ManualClock clock;
  TempDir root;
  root.write("proc/1/status", "");
  DrmEngineCounters counters(root.path(), clock);
  // Without a device the read returns before the baseline, so it never sleeps.
  EXPECT_EQ(counters.read(), std::nullopt);
  EXPECT_TRUE(clock.sleeps().empty());

  root.write("dev/dri/card0", "");
  // The same counters object picks up the device once it appears.
  EXPECT_EQ(counters.read(), std::vector<EngineSample>{});
}

TEST(ReadGpuEngineUtilization, RealMachineWithoutDrmDeviceHasNoReading) {
  std::error_code error;
  // On a machine with a DRM device the real reading could succeed, so the test only runs where
  // none exists.
  if (std::filesystem::exists("/dev/dri", error)) GTEST_SKIP() << "this machine has a DRM device";
  EXPECT_EQ(read_gpu_engine_utilization(), std::nullopt);
}

}  // namespace
}  // namespace vyk::system
