/*
 * Checks the records the app stores on disk: which keys take defaults when absent, which must be
 * present, how long array input may be, and that the pretty and compact writers keep declared key
 * order. The history-line test writes a record, reads it back and requires the same text.
 */
#include <gtest/gtest.h>

#include "read_back.hpp"
#include "records/store_records.hpp"

namespace vyk::records {
namespace {

using testing::read_back;
using testing::ReadCase;

// An UptimeState array of seven elements fills the first seven fields and defaults the last two.
// Five elements stop short of the six required ones. The missing long_offline_count is reported at
// the closing brace, column 109. -1 is an invalid value for the u64 installed_at. In a day sample,
// `samples` is required, null is refused for the float min, and the array form fills day, min,
// avg, max and samples in that order.
TEST(StoreRecords, ReadingTable) {
  // The repeated unknown key `x` is skipped without a duplicate error, unlike a repeated declared
  // key. `not json` fails at column 2, the o after the leading n.
  const ReadCase cases[] = {
      // Settings: defaults for absent keys, never for null; at most two array values.
      {read_back<UserSettings>, "{}", R"j({"launchOnStartup":true,"startMinimised":true})j"},
      {read_back<UserSettings>, R"j({"launchOnStartup":false,"x":1,"x":2})j",
       R"j({"launchOnStartup":false,"startMinimised":true})j"},
      {read_back<UserSettings>, R"j({"launchOnStartup":null})j",
       "error: invalid type: null, expected a boolean at line 1 column 23"},
      {read_back<UserSettings>, "[false]", R"j({"launchOnStartup":false,"startMinimised":true})j"},
      {read_back<UserSettings>, "[true,false,true]",
       "error: invalid length 3, expected struct UserSettings with 2 elements at line 1 column 17"},
      {read_back<UserSettings>, "not json", "error: expected ident at line 1 column 2"},
      // Layout.
      {read_back<DashboardLayout>, R"j({"hidden":["perf"]})j", R"j({"order":[],"hidden":["perf"]})j"},
      {read_back<DashboardLayout>, R"j({"order":["a",1]})j",
       "error: invalid type: integer `1`, expected a string at line 1 column 15"},
      // Uptime: the last three keys default to 0; the first six are required.
      {read_back<UptimeState>,
       R"j({"installed_at":1,"total_runtime_seconds":2,"last_tick_at":3,"current_streak_days":4,)j"
       R"j("longest_streak_days":5,"long_offline_count":6})j",
       R"j({"installed_at":1,"total_runtime_seconds":2,"last_tick_at":3,"current_streak_days":4,)j"
       R"j("longest_streak_days":5,"long_offline_count":6,"seconds_since_last_service":0,"last_service_at":0,)j"
       R"j("services_completed":0})j"},
      {read_back<UptimeState>,
       R"j({"installed_at":1,"total_runtime_seconds":2,"last_tick_at":3,"current_streak_days":4,)j"
       R"j("longest_streak_days":5})j",
       "error: missing field `long_offline_count` at line 1 column 109"},
      {read_back<UptimeState>, "[1,2,3,4,5,6,7]",
       R"j({"installed_at":1,"total_runtime_seconds":2,"last_tick_at":3,"current_streak_days":4,)j"
       R"j("longest_streak_days":5,"long_offline_count":6,"seconds_since_last_service":7,"last_service_at":0,)j"
       R"j("services_completed":0})j"},
      {read_back<UptimeState>, "[1,2,3,4,5]",
       "error: invalid length 5, expected struct UptimeState with 9 elements at line 1 column 11"},
      {read_back<UptimeState>, R"j({"installed_at":-1})j",
       "error: invalid value: integer `-1`, expected u64 at line 1 column 18"},
      // History lines: "days" is required, the running day's figures are not.
      {read_back<DiskEntry>, R"j({"metric":"cpu_util","snapshot":{"days":[]}})j",
       R"j({"metric":"cpu_util","snapshot":{"days":[],"todayDay":"","todaySum":0.0,"todayMin":0.0,)j"
       R"j("todayMax":0.0,"todayN":0}})j"},
      {read_back<DiskEntry>, R"j({"metric":"cpu_util","snapshot":{"todayN":1}})j",
       "error: missing field `days` at line 1 column 44"},
      {read_back<DiskEntry>, R"j({"metric":"m","snapshot":{"days":[{"day":"2026-01-01","min":1,"avg":2,"max":3}]}})j",
       "error: missing field `samples` at line 1 column 78"},
      {read_back<DaySample>, R"j(["2026-01-01",1,2.5,3,4])j",
       R"j({"day":"2026-01-01","min":1.0,"avg":2.5,"max":3.0,"samples":4})j"},
      {read_back<DaySample>, R"j({"day":"d","min":null,"avg":0,"max":0,"samples":1})j",
       "error: invalid type: null, expected f64 at line 1 column 21"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.text), c.expected) << c.text;
}

TEST(StoreRecords, PrettyFilesKeepKeyOrderAndTwoSpaceIndent) {
  // No newline follows the closing brace, and all nine UptimeState fields appear in declaration
  // order.
  EXPECT_EQ(json::to_pretty(UserSettings{true, false}),
            "{\n  \"launchOnStartup\": true,\n  \"startMinimised\": false\n}");
  EXPECT_EQ(json::to_pretty(UptimeState{1700000000, 60, 1700000060, 0, 0, 0, 60, 0, 0}),
            "{\n"
            "  \"installed_at\": 1700000000,\n"
            "  \"total_runtime_seconds\": 60,\n"
            "  \"last_tick_at\": 1700000060,\n"
            "  \"current_streak_days\": 0,\n"
            "  \"longest_streak_days\": 0,\n"
            "  \"long_offline_count\": 0,\n"
            "  \"seconds_since_last_service\": 60,\n"
            "  \"last_service_at\": 0,\n"
            "  \"services_completed\": 0\n"
            "}");
}

TEST(StoreRecords, HistoryLineRoundTripsExactly) {
  // One finished day plus the running day. The average, 16.0 / 3, cannot be stored exactly as a
  // double.
  DiskEntry entry{"disk__used_pct", {{{"2026-03-01", 3, 16.0 / 3, 8, 3}}, "2026-03-02", 5, 5, 5, 1}};
  std::string line = json::to_compact(entry);
  // The average is written as 5.333333333333333, which has enough digits to read back as the same
  // double. That is what lets the read-back below reproduce the line.
  EXPECT_EQ(line, R"j({"metric":"disk__used_pct","snapshot":{"days":[{"day":"2026-03-01","min":3.0,)j"
                  R"j("avg":5.333333333333333,"max":8.0,"samples":3}],"todayDay":"2026-03-02","todaySum":5.0,)j"
                  R"j("todayMin":5.0,"todayMax":5.0,"todayN":1}})j");
  // read_back turns the line into a record and writes it again, so equality shows that nothing was
  // lost or reordered.
  EXPECT_EQ(read_back<DiskEntry>(line), line);
}

}  // namespace
}  // namespace vyk::records
