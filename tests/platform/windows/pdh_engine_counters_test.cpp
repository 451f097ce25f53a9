/*
 * Tests the Windows GPU engine counters read through PDH: filtering counter items into engine
 * samples, classifying instances by name, and the PdhEngineCounters life cycle of opening a query,
 * adding the engine counter, priming, waiting and reading formatted arrays. ScriptedPdh stands in
 * for the API, replaying queued statuses and arrays and logging every call, while ManualClock
 * records the sleeps. The tests check call order, buffer sizes, spacing and when the query is
 * closed and reopened.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/windows/pdh_engine_counters.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace vyk::platform::windows {
namespace {

using namespace std::chrono_literals;

using vyk::testing::LogCapture;

using vyk::testing::TempDir;

PdhCounterItem item(std::u16string name, std::uint32_t status, double value) {
  return {std::move(name), status, value};
}

TEST(CollectEngineValues, KeepsValidFiniteItemsWithGoodNames) {
  // A lone high surrogate is not valid UTF-16, so that item is dropped.
  const std::u16string bad_name{u'e', static_cast<char16_t>(0xD800), u'x'};
  auto samples = collect_engine_values({
      item(u"pid_1_eng_0_engtype_3D", kPdhCstatusValidData, 12.5),
      item(u"pid_2_eng_0_engtype_3D", kPdhCstatusNewData, 3),
      item(u"pid_3_eng_0_engtype_3D", 2, 50),  // neither valid nor new
      item(u"pid_4_eng_0_engtype_3D", 0, std::numeric_limits<double>::quiet_NaN()),
      item(u"pid_5_eng_0_engtype_3D", 0, std::numeric_limits<double>::infinity()),
      item(bad_name, 0, 7),
      item(u"caf\u00e9_\U0001F600_engtype_Copy", 0, 1),
  });
  // The items kept carry valid or new data with finite values and good names; the accented,
  // emoji-bearing name is valid and ends in Copy.
  const std::vector<EngineSample> expected = {
      {GpuEngineKind::render, 12.5}, {GpuEngineKind::render, 3}, {GpuEngineKind::copy, 1}};
  EXPECT_EQ(samples, expected);
}

TEST(CollectEngineValues, TheEngineKindIsTheEndOfTheInstanceName) {
  // Only an exact, case-sensitive suffix names a kind; anything else, including an empty name,
  // counts as other.
  const std::pair<const char*, GpuEngineKind> cases[] = {
      {"pid_1_luid_0x00000000_0x0000C9F3_phys_0_eng_0_engtype_3D", GpuEngineKind::render},
      {"pid_1_eng_0_engtype_3d", GpuEngineKind::other},  // the case counts
      {"pid_1_eng_0_engtype_3D_x", GpuEngineKind::other},
      {"pid_1_eng_2_engtype_Copy", GpuEngineKind::copy},
      {"pid_1_eng_3_engtype_VideoDecode", GpuEngineKind::video_decode},
      {"pid_1_eng_4_engtype_VideoEncode", GpuEngineKind::video_encode},
      {"pid_1_eng_5_engtype_VideoProcessing", GpuEngineKind::video_processing},
      {"pid_1_eng_6_engtype_Compute", GpuEngineKind::compute},
      {"pid_1_eng_7_engtype_Security", GpuEngineKind::other},
      {"", GpuEngineKind::other},
  };
  for (const auto& [name, kind] : cases) EXPECT_EQ(engine_kind_of_instance(name), kind) << name;
}

// A scripted PDH: each call takes the next status from its queue (0 when
// empty) and is recorded.
class ScriptedPdh final : public PdhApi {
 public:
  // One queued status per call kind; an empty queue means success (0).
  std::deque<std::uint32_t> open_statuses, add_statuses, collect_statuses;
  std::deque<FormattedArray> arrays;
  std::vector<std::string> calls;
  std::vector<std::uint32_t> buffer_sizes;

  // Each opened query gets a fresh handle 1, 2, ..., so a reopening can be told apart.
  std::uint32_t open_query(Handle* query) override {
    calls.push_back("open");
    *query = ++queries_;
    return next(open_statuses);
  }
  std::uint32_t add_english_counter(Handle, std::u16string_view path, Handle* counter) override {
    // Logs "add ?" when a different counter path is requested.
    calls.push_back(path == kGpuEngineCounterPath ? "add" : "add ?");
    *counter = 7;
    return next(add_statuses);
  }
  std::uint32_t collect_query_data(Handle) override {
    calls.push_back("collect");
    return next(collect_statuses);
  }
  // Hands out the queued arrays in order, and an empty default once they run out, recording each
  // requested buffer size.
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

PdhApi::FormattedArray items_answer(std::vector<PdhCounterItem> items) {
  return {0, 0, std::move(items)};
}

TEST(PdhEngineCounters, FirstReadOpensPrimesWaitsAndReads) {
  LogCapture logs;
  ScriptedPdh pdh;
  // The first array answers more data with 100 bytes needed, so a second call is made with a
  // larger buffer, and it returns the item.
  pdh.arrays = {{kPdhMoreData, 100, {}}, items_answer({item(u"a_engtype_3D", 0, 42)})};
  platform::ManualClock clock;
  PdhEngineCounters counters(pdh, clock);

  auto samples = counters.read();
  ASSERT_TRUE(samples.has_value());
  EXPECT_EQ(*samples, (std::vector<EngineSample>{{GpuEngineKind::render, 42}}));
  // There are two collects: the priming one right after the counter is added, then the real one
  // after the wait.
  EXPECT_EQ(pdh.calls, (std::vector<std::string>{"open", "add", "collect", "collect", "array", "array"}));
  EXPECT_EQ(pdh.buffer_sizes, (std::vector<std::uint32_t>{0, 112}));  // 100 rounded up to 104, plus 8
  // Priming is followed by a 500 ms wait before the first real collection.
  EXPECT_EQ(clock.sleeps(), std::vector<std::chrono::nanoseconds>{500ms});
  EXPECT_EQ(logs.count("INFO", "GPU engine counters open in-process (PDH)"), 1);
}

TEST(PdhEngineCounters, CollectionsAreSpacedByHalfASecond) {
  ScriptedPdh pdh;
  platform::ManualClock clock;
  PdhEngineCounters counters(pdh, clock);
  ASSERT_TRUE(counters.read().has_value());
  clock.advance(100ms);
  ASSERT_TRUE(counters.read().has_value());
  clock.advance(600ms);
  ASSERT_TRUE(counters.read().has_value());
  // The second read comes 100 ms after the first and waits the missing 400 ms; the third comes 600
  // ms later and needs no wait.
  EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::nanoseconds>{500ms, 400ms}));
}

TEST(PdhEngineCounters, FailedCollectionClosesAndTheNextReadReopens) {
  LogCapture logs;
  ScriptedPdh pdh;
  pdh.collect_statuses = {0, 0xC0000BC6u};  // priming fine, the collection fails
  platform::ManualClock clock;
  PdhEngineCounters counters(pdh, clock);
  // The failed collection closes the query, and the read gives nothing.
  EXPECT_EQ(counters.read(), std::nullopt);
  EXPECT_EQ(logs.count("WARN", "PdhCollectQueryData failed: 0xc0000bc6; reopening next time"), 1);
  EXPECT_EQ(pdh.calls.back(), "close");

  // The next read opens the query again, which is logged as a second opening.
  EXPECT_TRUE(counters.read().has_value());
  EXPECT_EQ(logs.count("INFO", "GPU engine counters open in-process (PDH)"), 2);
}

TEST(PdhEngineCounters, OpeningFailuresLeaveNothingOpen) {
  LogCapture logs;
  platform::ManualClock clock;

  ScriptedPdh no_open;
  no_open.open_statuses = {0x800007D0u};
  // An open failure is logged with its status in lowercase hex, and the read gives nothing.
  EXPECT_EQ(PdhEngineCounters(no_open, clock).read(), std::nullopt);
  EXPECT_EQ(logs.count("WARN", "PdhOpenQuery failed: 0x800007d0"), 1);

  ScriptedPdh no_counter;
  no_counter.add_statuses = {0xC0000BB8u};
  PdhEngineCounters without_counter(no_counter, clock);
  EXPECT_EQ(without_counter.read(), std::nullopt);
  EXPECT_EQ(logs.count("WARN", "PdhAddEnglishCounter(\\GPU Engine(*)\\Utilization Percentage) failed: 0xc0000bb8"), 1);
  // A failed add closes the query it had just opened.
  EXPECT_EQ(no_counter.calls, (std::vector<std::string>{"open", "add", "close"}));
  EXPECT_TRUE(without_counter.read().has_value());  // tries the whole opening again
  EXPECT_EQ(no_counter.calls[3], "open");

  ScriptedPdh no_priming;
  no_priming.collect_statuses = {0x00000BADu};
  // A priming failure with any status other than no-data is logged with the (priming) tag and
  // closes the query.
  EXPECT_EQ(PdhEngineCounters(no_priming, clock).read(), std::nullopt);
  EXPECT_EQ(logs.count("WARN", "PdhCollectQueryData (priming) failed: 0x00000bad"), 1);
  EXPECT_EQ(no_priming.calls.back(), "close");
}

TEST(PdhEngineCounters, NoDataIsAnEmptyListOtherFailuresNoReading) {
  LogCapture logs;
  platform::ManualClock clock;

  ScriptedPdh priming_no_data;  // priming with no data still opens
  // No data on both priming and collection still counts as opened and gives an empty list, not
  // nullopt.
  priming_no_data.collect_statuses = {kPdhNoData, kPdhNoData};
  EXPECT_EQ(PdhEngineCounters(priming_no_data, clock).read(), std::vector<EngineSample>{});

  ScriptedPdh array_no_data;
  array_no_data.arrays = {{kPdhNoData, 0, {}}};
  EXPECT_EQ(PdhEngineCounters(array_no_data, clock).read(), std::vector<EngineSample>{});

  ScriptedPdh no_items;
  no_items.arrays = {items_answer({})};
  EXPECT_EQ(PdhEngineCounters(no_items, clock).read(), std::vector<EngineSample>{});

  // An error status with no items is a failed read, not an idle GPU.
  ScriptedPdh failing;
  // An error status on the array is logged only at DEBUG and leaves the query open.
  failing.arrays = {{0xC0000BBAu, 0, {}}};
  PdhEngineCounters failing_counters(failing, clock);
  EXPECT_EQ(failing_counters.read(), std::nullopt);
  EXPECT_EQ(logs.count("DEBUG", "PdhGetFormattedCounterArray failed: 0xc0000bba"), 1);
  clock.advance(1s);
  EXPECT_TRUE(failing_counters.read().has_value());  // the query stayed open
  // A single open across both reads shows that the query was kept.
  EXPECT_EQ(std::count(failing.calls.begin(), failing.calls.end(), "open"), 1);

  ScriptedPdh growing;
  // Each answer asks for more room: 10 gives a buffer of 24 (16 plus 8) and 20 gives 32, and after
  // the third try the read gives up.
  growing.arrays = {{kPdhMoreData, 10, {}}, {kPdhMoreData, 20, {}}, {kPdhMoreData, 30, {}}};
  logs.clear();
  EXPECT_EQ(PdhEngineCounters(growing, clock).read(), std::nullopt);
  EXPECT_EQ(growing.buffer_sizes, (std::vector<std::uint32_t>{0, 24, 32}));
  // Running out of tries on more-data is not logged as an array failure.
  EXPECT_EQ(logs.count("DEBUG", "PdhGetFormattedCounterArray failed: 0x800007d2"), 0);
}

}  // namespace
}  // namespace vyk::platform::windows
