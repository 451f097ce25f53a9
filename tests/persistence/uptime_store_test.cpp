/*
 * Tests the uptime bookkeeping in two layers. `apply_tick` is the pure step: it turns the
 * wall-clock gap since `last_tick_at` into credited running seconds, counts long offline gaps and
 * derives the day streak. `UptimeStore` wraps that step around `uptime.json` in a data folder read
 * through a manual clock. It loads or creates a state when constructed, and writes only when
 * `tick` is called. Unreadable files, failed saves and long gaps are reported through the captured
 * log.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "persistence/uptime_store.hpp"
#include "persistence/uptime_tick.hpp"
#include "platform/clock.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"
#include "support/os_errors.hpp"
#include "support/temp_dir.hpp"

namespace vyk::persistence {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::LogCapture;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

constexpr std::uint64_t kStart = 1'797'228'000;  // the manual clock's first wall time

// Each row is gap, expected credit, expected long-gap count and expected hours. A gap under 120 s
// is credited in full, 120 to 299 s is capped at 120, and 300 s or more earns only 60. From 86'400
// s the gap also counts as long and reports whole hours: 90'000 / 3'600 = 25.
TEST(UptimeTick, CreditTable) {
  struct Case {
    std::uint64_t gap;
    std::uint64_t credit;
    std::uint32_t long_gaps;
    std::optional<std::uint64_t> hours;
  };
  const std::vector<Case> cases = {
      {0, 0, 0, {}},    {60, 60, 0, {}},     {119, 119, 0, {}},   {200, 120, 0, {}},   {299, 120, 0, {}},
      {300, 60, 0, {}}, {86'399, 60, 0, {}}, {86'400, 60, 1, 24}, {90'000, 60, 1, 25},
  };
  for (const auto& c : cases) {
    // Every row starts from the same fresh state, so that the expected totals are simply 1000 or
    // 10 plus the credit.
    records::UptimeState state = fresh_uptime_state(kStart);
    state.total_runtime_seconds = 1000;
    state.seconds_since_last_service = 10;
    TickOutcome outcome = apply_tick(state, kStart + c.gap);
    EXPECT_EQ(outcome.credit, c.credit) << c.gap;
    EXPECT_EQ(outcome.long_gap_hours, c.hours) << c.gap;
    EXPECT_EQ(state.total_runtime_seconds, 1000 + c.credit) << c.gap;
    EXPECT_EQ(state.seconds_since_last_service, 10 + c.credit) << c.gap;
    EXPECT_EQ(state.long_offline_count, c.long_gaps) << c.gap;
    EXPECT_EQ(state.last_tick_at, kStart + c.gap) << c.gap;
  }
}

TEST(UptimeTick, ClockSetBackCreditsNothingAndMovesTheLastTickBack) {
  records::UptimeState state = fresh_uptime_state(kStart);
  // A wall time 500 s before the last tick gives no credit. `last_tick_at` still follows the
  // clock, so the next gap is measured from the earlier time.
  TickOutcome outcome = apply_tick(state, kStart - 500);
  EXPECT_EQ(outcome.credit, 0u);
  EXPECT_EQ(state.total_runtime_seconds, 0u);
  EXPECT_EQ(state.last_tick_at, kStart - 500);
}

// Adding to a count at its maximum stops there rather than wrapping. Here max - 10 plus a 60 s
// credit ends at max.
TEST(UptimeTick, CountsStopAtTheirLargestValue) {
  records::UptimeState state = fresh_uptime_state(kStart);
  state.total_runtime_seconds = std::numeric_limits<std::uint64_t>::max() - 10;
  state.seconds_since_last_service = std::numeric_limits<std::uint64_t>::max();
  state.long_offline_count = std::numeric_limits<std::uint32_t>::max();
  apply_tick(state, kStart + 60);
  EXPECT_EQ(state.total_runtime_seconds, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(state.seconds_since_last_service, std::numeric_limits<std::uint64_t>::max());
  // The 200'000 s gap is long and would push `long_offline_count` past its maximum. The streak
  // days, derived from a runtime near the 64-bit maximum, are far beyond 32 bits and end at the
  // 32-bit maximum.
  apply_tick(state, kStart + 200'000);
  EXPECT_EQ(state.long_offline_count, std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(state.current_streak_days, std::numeric_limits<std::uint32_t>::max());
}

TEST(UptimeTick, StreakCountsWholeDaysOfRunningTime) {
  records::UptimeState state = fresh_uptime_state(kStart);
  state.total_runtime_seconds = 86'400 - 60;
  state.longest_streak_days = 3;
  // 86'340 + 59 = 86'399 seconds, one short of a whole day, so the streak is still 0. The next 1 s
  // credit reaches 86'400 and makes it 1. The longest streak keeps its larger stored 3.
  apply_tick(state, kStart + 59);
  EXPECT_EQ(state.current_streak_days, 0u);
  apply_tick(state, kStart + 59 + 1);
  EXPECT_EQ(state.current_streak_days, 1u);
  EXPECT_EQ(state.longest_streak_days, 3u);
  // The runtime is set to 5 days, and the 99'940 s gap credits only 60 s, so the runtime is
  // 432'060 s, or 5 whole days. That also raises the longest streak from 3 to 5.
  state.total_runtime_seconds = 5 * 86'400;
  apply_tick(state, kStart + 100'000);  // a long gap leaves the streak where the running time puts it
  EXPECT_EQ(state.current_streak_days, 5u);
  EXPECT_EQ(state.longest_streak_days, 5u);
}

TEST(UptimeTick, UnixSecondsBefore1970AreZero) {
  // Times before the epoch clamp to 0. Later times are truncated to whole seconds: 12'345'678 ms
  // gives 12'345.
  EXPECT_EQ(unix_seconds(platform::Clock::WallTime(-5s)), 0u);
  EXPECT_EQ(unix_seconds(platform::Clock::WallTime(12'345'678ms)), 12'345u);
}

class UptimeStoreTest : public ::testing::Test {
 protected:
  fs::path file() const { return folder.path() / "uptime.json"; }
  // Returns a default state when the file is missing or fails to parse, so checks on a broken file
  // compare against zeros.
  records::UptimeState stored() {
    auto text = read_bytes(file());
    if (!text) return {};
    auto read = json::from_json<records::UptimeState>(*text);
    return read ? *read : records::UptimeState{};
  }

  TempDir folder;
  platform::ManualClock clock;
  LogCapture logs;
};

TEST_F(UptimeStoreTest, MissingFileGivesAFreshStateSavedAtTheFirstTick) {
  // The data folder does not exist yet. Construction only builds a fresh state stamped with the
  // clock's time and creates nothing on disk.
  UptimeStore store(folder.path() / "VYK Zelt", clock);
  records::UptimeState fresh = store.snapshot();
  EXPECT_EQ(fresh.installed_at, kStart);
  EXPECT_EQ(fresh.last_tick_at, kStart);
  EXPECT_EQ(fresh.total_runtime_seconds, 0u);
  EXPECT_FALSE(fs::exists(folder.path() / "VYK Zelt"));

  clock.advance(60s);
  store.tick();
  // The first tick creates the folder and writes the state as two-space indented JSON, with fields
  // in declaration order.
  EXPECT_EQ(read_bytes(folder.path() / "VYK Zelt" / "uptime.json"),
            "{\n"
            "  \"installed_at\": 1797228000,\n"
            "  \"total_runtime_seconds\": 60,\n"
            "  \"last_tick_at\": 1797228060,\n"
            "  \"current_streak_days\": 0,\n"
            "  \"longest_streak_days\": 0,\n"
            "  \"long_offline_count\": 0,\n"
            "  \"seconds_since_last_service\": 60,\n"
            "  \"last_service_at\": 0,\n"
            "  \"services_completed\": 0\n"
            "}");
  // The temporary file of the atomic write is gone after the save, and a normal first save logs
  // nothing.
  EXPECT_FALSE(fs::exists(folder.path() / "VYK Zelt" / "uptime.tmp"));
  EXPECT_TRUE(logs.entries().empty());
}

TEST_F(UptimeStoreTest, FirstTickMeasuresFromTheStoredLastTick) {
  // The stored last tick lies 90'000 s before the clock. The file leaves out the three service
  // fields, which must then read as 0.
  write_bytes(file(), R"({"installed_at":100,"total_runtime_seconds":7200,"last_tick_at":)" +
                          std::to_string(kStart - 90'000) +
                          R"(,"current_streak_days":0,"longest_streak_days":2,"long_offline_count":4})");
  UptimeStore store(folder.path(), clock);
  records::UptimeState before = store.snapshot();
  EXPECT_EQ(before.seconds_since_last_service, 0u);
  EXPECT_EQ(before.last_service_at, 0u);
  EXPECT_EQ(before.services_completed, 0u);

  // With no clock advance the first tick measures the full 90'000 s gap from the stored last tick.
  // It logs 25 h, adds one long gap (4 to 5) and credits 60 s (7200 to 7260).
  store.tick();
  EXPECT_EQ(logs.messages("INFO"), std::vector<std::string>{"long offline gap detected (25h); streak reset"});
  records::UptimeState after = stored();
  EXPECT_EQ(after.installed_at, 100u);
  EXPECT_EQ(after.total_runtime_seconds, 7260u);
  EXPECT_EQ(after.seconds_since_last_service, 60u);
  EXPECT_EQ(after.long_offline_count, 5u);
  EXPECT_EQ(after.longest_streak_days, 2u);
  EXPECT_EQ(after.last_tick_at, kStart);

  clock.advance(200s);
  // A 200 s gap is capped at 120 s: 7260 + 120 = 7380. The file and the in-memory snapshot agree.
  store.tick();
  EXPECT_EQ(stored().total_runtime_seconds, 7380u);
  EXPECT_EQ(store.snapshot().total_runtime_seconds, 7380u);
}

TEST_F(UptimeStoreTest, UnreadableFileIsKeptAsBadBeforeTheFreshStateIsSaved) {
  // This text lacks the required `long_offline_count`, so it fails to parse, while the absent
  // service fields alone would not.
  const std::string original =
      R"({"installed_at":100,"total_runtime_seconds":7200,"last_tick_at":5,"current_streak_days":0,"longest_streak_days":0,"seconds_since_last_service":3600})";
  write_bytes(file(), original);
  // A failed read leaves the file untouched at construction and falls back to a fresh state.
  UptimeStore store(folder.path(), clock);
  EXPECT_EQ(store.snapshot().installed_at, kStart);
  EXPECT_EQ(read_bytes(file()), original);

  clock.advance(60s);
  store.tick();
  // The unreadable bytes are copied to `uptime.json.bad` only at the first save. The warning
  // carries the parser's position, whose column equals the text's length.
  EXPECT_EQ(read_bytes(folder.path() / "uptime.json.bad"), original);
  EXPECT_EQ(stored().installed_at, kStart);
  EXPECT_EQ(stored().total_runtime_seconds, 60u);
  EXPECT_EQ(logs.messages("WARN"),
            std::vector<std::string>{"uptime.json could not be read (missing field `long_offline_count` at line 1 "
                                     "column " +
                                     std::to_string(original.size()) + "); kept as " + file().string() + ".bad"});

  // Later saves leave the kept copy alone.
  clock.advance(60s);
  // Later saves overwrite only `uptime.json` and do not warn again, so the counts keep growing
  // from the fresh state.
  store.tick();
  EXPECT_EQ(read_bytes(folder.path() / "uptime.json.bad"), original);
  EXPECT_EQ(stored().total_runtime_seconds, 120u);
  EXPECT_EQ(logs.messages("WARN").size(), 1u);
}

TEST_F(UptimeStoreTest, FailedSaveIsLoggedAndTheCountsStillGrow) {
  // A regular file named `plain` makes the mkdir of the data folder under it fail on every save.
  write_bytes(folder.path() / "plain", "x");
  fs::path data = folder.path() / "plain" / "VYK Zelt";
  UptimeStore store(data, clock);
  const std::string warning =
      "uptime save failed: mkdir " + data.string() + ": " + testing::os_text_folder_inside_file();
  EXPECT_EQ(store.snapshot().total_runtime_seconds, 0u);
  // A failing save does not block the in-memory state: each tick still adds 60 s, and each one
  // logs the same warning.
  for (int i = 1; i <= 3; ++i) {
    clock.advance(60s);
    store.tick();
    EXPECT_EQ(store.snapshot().total_runtime_seconds, 60u * i);
  }
  EXPECT_EQ(logs.messages("WARN"), (std::vector<std::string>{warning, warning, warning}));
}

}  // namespace
}  // namespace vyk::persistence
