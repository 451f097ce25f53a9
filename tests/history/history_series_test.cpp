/*
 * Checks the metric history and its file form. add_sample folds samples into a running day (sum,
 * min, max, count) and closes that day into the completed days at the first sample of a later
 * date. The completed days are capped at 365. daily_samples returns the newest completed days
 * followed by the running day. parse_history reads one JSON line per metric against today's date,
 * counting unreadable lines instead of failing. encode_history writes lines that read back to text
 * of the same length.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "history/history_file.hpp"
#include "history/history_series.hpp"
#include "json/record.hpp"

namespace vyk::history {
namespace {

// Builds a completed-day record field by field, used both for expected values and for seeding
// series.
records::DaySample day_sample(std::string day, double min, double avg, double max, std::uint32_t samples) {
  records::DaySample out;
  out.day = std::move(day);
  out.min = min;
  out.avg = avg;
  out.max = max;
  out.samples = samples;
  return out;
}

// Averages such as 16/3 are compared with EXPECT_DOUBLE_EQ, which allows a few ULPs of difference
// instead of requiring exact equality.
void expect_day(const records::DaySample& actual, const records::DaySample& expected) {
  EXPECT_EQ(actual.day, expected.day);
  EXPECT_DOUBLE_EQ(actual.min, expected.min);
  EXPECT_DOUBLE_EQ(actual.avg, expected.avg);
  EXPECT_DOUBLE_EQ(actual.max, expected.max);
  EXPECT_EQ(actual.samples, expected.samples);
}

// A distinct, ascending day label; the series never parses its dates.
std::string nth_day(int index) {
  // "day-%03d" yields "day-000" to "day-399", which fits in 16 bytes; the zero padding keeps the
  // labels in ascending text order.
  char text[16];
  std::snprintf(text, sizeof text, "day-%03d", index);
  return text;
}

TEST(HistorySeries, FoldsOneDayAndClosesItAtTheFirstSampleOfTheNext) {
  HistorySeries series;
  // The samples 5, 3 and 8 fold to sum 16, min 3, max 8 and count 3; the day stays open, so days
  // is empty.
  for (double value : {5.0, 3.0, 8.0}) ASSERT_TRUE(add_sample(series, value, "2026-12-13"));
  EXPECT_EQ(series.running_day, "2026-12-13");
  EXPECT_DOUBLE_EQ(series.sum, 16);
  EXPECT_DOUBLE_EQ(series.min, 3);
  EXPECT_DOUBLE_EQ(series.max, 8);
  EXPECT_EQ(series.count, 3u);
  EXPECT_TRUE(series.days.empty());

  // A new date closes the previous day with avg 16/3 ≈ 5.33 and restarts the running figures from
  // the sample 7 alone.
  ASSERT_TRUE(add_sample(series, 7, "2026-12-14"));
  ASSERT_EQ(series.days.size(), 1u);
  expect_day(series.days[0], day_sample("2026-12-13", 3, 16.0 / 3, 8, 3));
  EXPECT_EQ(series.running_day, "2026-12-14");
  EXPECT_DOUBLE_EQ(series.sum, 7);
  EXPECT_DOUBLE_EQ(series.min, 7);
  EXPECT_DOUBLE_EQ(series.max, 7);
  EXPECT_EQ(series.count, 1u);
}

TEST(HistorySeries, SampleWhoseSumWouldOverflowIsSkipped) {
  HistorySeries series;
  // Two of max/1.5 add up to more than max, so the second sum would overflow; add_sample returns
  // false and leaves sum and count unchanged.
  const double big = std::numeric_limits<double>::max() / 1.5;
  ASSERT_TRUE(add_sample(series, big, "2026-12-14"));
  EXPECT_FALSE(add_sample(series, big, "2026-12-14"));
  EXPECT_DOUBLE_EQ(series.sum, big);
  EXPECT_EQ(series.count, 1u);
  // A new day starts from zero, so the same value is taken again.
  EXPECT_TRUE(add_sample(series, big, "2026-12-15"));
  // Taking the sample on 2026-12-15 closed 2026-12-14 into days.
  EXPECT_EQ(series.days.size(), 1u);
}

TEST(HistorySeries, KeepsAtMostAYearOfCompletedDays) {
  HistorySeries series;
  // 365 days fill the cap; the next one drops day-000, so day-001 becomes the front.
  for (int i = 0; i < 365; ++i) append_completed_day(series, day_sample(nth_day(i), 1, 1, 1, 1));
  ASSERT_EQ(series.days.size(), 365u);
  append_completed_day(series, day_sample("newest", 1, 1, 1, 1));
  ASSERT_EQ(series.days.size(), 365u);
  EXPECT_EQ(series.days.front().day, nth_day(1));
  EXPECT_EQ(series.days.back().day, "newest");

  // Closing the running day into a full year drops the oldest as well.
  series.running_day = "running";
  // Fakes an open running day holding sum 2 over 1 sample.
  series.sum = 2;
  series.count = 1;
  series.has_extremes = true;
  // The later date closes "running" into the already full year, which drops day-001 and leaves
  // day-002 at the front.
  ASSERT_TRUE(add_sample(series, 4, "2099-01-01"));
  EXPECT_EQ(series.days.size(), 365u);
  EXPECT_EQ(series.days.front().day, nth_day(2));
  EXPECT_EQ(series.days.back().day, "running");
}

TEST(HistorySeries, DailyTakesTheNewestDaysThenTheRunningDay) {
  HistorySeries series;
  // Builds 100 completed days, day-000 to day-099, plus an open day with sum 9 over 3 samples, min
  // 1 and max 5.
  for (int i = 0; i < 100; ++i) append_completed_day(series, day_sample(nth_day(i), i, i, i, 1));
  series.running_day = "2026-12-14";
  series.sum = 9;
  series.min = 1;
  series.max = 5;
  series.count = 3;
  series.has_extremes = true;

  // Asking for 30 returns the last 30 completed days (day-070 to day-099) and the running day as
  // the 31st entry, with avg 9/3 = 3.
  auto thirty = daily_samples(series, 30);
  ASSERT_EQ(thirty.size(), 31u);
  EXPECT_EQ(thirty.front().day, nth_day(70));
  EXPECT_EQ(thirty[29].day, nth_day(99));
  expect_day(thirty.back(), day_sample("2026-12-14", 1, 3, 5, 3));

  // Asking for zero completed days still returns the running day.
  auto none = daily_samples(series, 0);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].day, "2026-12-14");

  // 365 is more than the 100 stored, so all 100 come back plus the running day; once count is 0,
  // the running day is left out.
  EXPECT_EQ(daily_samples(series, 365).size(), 101u);
  series.count = 0;
  EXPECT_EQ(daily_samples(series, 365).size(), 100u);
}

constexpr std::string_view kToday = "2026-12-14";

TEST(HistoryFile, StoredRunningDayOfTodayContinues) {
  // todayDay matches today, so the stored running figures are resumed: one more sample of 1 gives
  // count 5, sum 21 and min 1.
  auto parsed = parse_history(
      R"({"metric":"cpu_util","snapshot":{"days":[],"todayDay":"2026-12-14","todaySum":20.0,"todayMin":2.0,"todayMax":9.0,"todayN":4}})"
      "\n",
      kToday);
  ASSERT_EQ(parsed.corrupt_lines, 0u);
  HistorySeries& series = parsed.series.at("cpu_util");
  ASSERT_TRUE(add_sample(series, 1, kToday));
  EXPECT_EQ(series.count, 5u);
  EXPECT_DOUBLE_EQ(series.sum, 21);
  EXPECT_DOUBLE_EQ(series.min, 1);
  EXPECT_DOUBLE_EQ(series.max, 9);
  // The sample 10 raises the max; nothing is closed because the date is unchanged.
  ASSERT_TRUE(add_sample(series, 10, kToday));
  EXPECT_DOUBLE_EQ(series.max, 10);
  EXPECT_TRUE(series.days.empty());
}

TEST(HistoryFile, StoredRunningDayOfAnEarlierDateIsClosedOrDropped) {
  // Metric "a" has a running day of 2026-12-12, before today, which is closed into days with avg
  // 12/3 = 4. Metric "b" has todayN 0, so its stale day is dropped without leaving a record.
  auto parsed = parse_history(
      R"({"metric":"a","snapshot":{"days":[{"day":"2026-12-11","min":1.0,"avg":1.0,"max":1.0,"samples":1}],"todayDay":"2026-12-12","todaySum":12.0,"todayMin":2.0,"todayMax":6.0,"todayN":3}})"
      "\n"
      R"({"metric":"b","snapshot":{"days":[],"todayDay":"2026-12-12","todaySum":0.0,"todayMin":0.0,"todayMax":0.0,"todayN":0}})"
      "\n",
      kToday);
  ASSERT_EQ(parsed.corrupt_lines, 0u);
  const HistorySeries& a = parsed.series.at("a");
  ASSERT_EQ(a.days.size(), 2u);
  expect_day(a.days[1], day_sample("2026-12-12", 2, 4, 6, 3));
  // In both cases no running day remains after loading.
  EXPECT_EQ(a.running_day, "");
  EXPECT_EQ(a.count, 0u);

  const HistorySeries& b = parsed.series.at("b");
  EXPECT_TRUE(b.days.empty());
  EXPECT_EQ(b.running_day, "");
}

TEST(HistoryFile, LineFormsTable) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t metrics;
    std::size_t corrupt;
  };
  // The smallest valid line: a metric and an empty days array, with the running-day keys absent.
  const std::string good = R"({"metric":"m","snapshot":{"days":[]}})";
  const std::vector<Case> cases = {
      {"running-day keys may be left out", good + "\n", 1, 0},
      {"no line end after the last line", good, 1, 0},
      {"spaces and CRLF around a line", "  \t" + good + "  \r\n", 1, 0},
      {"blank lines are skipped silently", "\n  \n\r\n" + good + "\n\n", 1, 0},
      {"an open brace is corrupt", "{\n" + good + "\n", 1, 1},
      {"a line without days is corrupt",
       R"({"metric":"m","snapshot":{"todayN":1}})"
       "\n",
       0, 1},
      {"null running figures are corrupt",
       R"({"metric":"m","snapshot":{"days":[],"todaySum":null}})"
       "\n",
       0, 1},
      {"the array form is read",
       R"(["m",[[],"",0.0,0.0,0.0,0]])"
       "\n",
       1, 0},
  };
  // Each case checks how many metrics were read and how many lines were counted as corrupt; the
  // case name labels any failure.
  for (const auto& c : cases) {
    auto parsed = parse_history(c.text, kToday);
    EXPECT_EQ(parsed.series.size(), c.metrics) << c.name;
    EXPECT_EQ(parsed.corrupt_lines, c.corrupt) << c.name;
  }
}

TEST(HistoryFile, MetricOnSeveralLinesKeepsTheDaysOfItsLastLine) {
  // Both lines name "m"; the second line replaces the first rather than being merged with it.
  auto parsed = parse_history(
      R"({"metric":"m","snapshot":{"days":[{"day":"2026-01-01","min":1.0,"avg":1.0,"max":1.0,"samples":1}]}})"
      "\n"
      R"({"metric":"m","snapshot":{"days":[{"day":"2026-01-02","min":2.0,"avg":2.0,"max":2.0,"samples":1}]}})"
      "\n",
      kToday);
  const HistorySeries& series = parsed.series.at("m");
  ASSERT_EQ(series.days.size(), 1u);
  EXPECT_EQ(series.days[0].day, "2026-01-02");
}

TEST(HistoryFile, FourHundredStoredDaysLoadAsTheNewest365) {
  records::DiskEntry entry;
  entry.metric = "m";
  // 400 stored days exceed the cap, so loading keeps day-035 to day-399, the newest 365.
  for (int i = 0; i < 400; ++i) entry.snapshot.days.push_back(day_sample(nth_day(i), i, i, i, 1));
  auto parsed = parse_history(json::to_compact(entry) + "\n", kToday);
  const HistorySeries& series = parsed.series.at("m");
  ASSERT_EQ(series.days.size(), 365u);
  EXPECT_EQ(series.days.front().day, nth_day(35));
  EXPECT_EQ(series.days.back().day, nth_day(399));
}

TEST(HistoryFile, EncodedLinesReadBackAlike) {
  SeriesMap series;
  // gpu_temp closes 2026-12-13 with avg 16/3 and opens today with 0.1, while net_ping_ms has only
  // an open day; that makes one line per metric, two in all.
  for (double value : {5.0, 3.0, 8.0}) add_sample(series["gpu_temp"], value, "2026-12-13");
  add_sample(series["gpu_temp"], 0.1, kToday);
  add_sample(series["net_ping_ms"], 12, kToday);

  std::string text = encode_history(series);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
  EXPECT_EQ(text.back(), '\n');
  // The expected text writes whole numbers with ".0" and the average in full double precision.
  EXPECT_NE(
      text.find(
          R"({"metric":"gpu_temp","snapshot":{"days":[{"day":"2026-12-13","min":3.0,"avg":5.333333333333333,"max":8.0,"samples":3}],"todayDay":"2026-12-14","todaySum":0.1,"todayMin":0.1,"todayMax":0.1,"todayN":1}})"
          "\n"),
      std::string::npos)
      << text;

  auto parsed = parse_history(text, kToday);
  ASSERT_EQ(parsed.corrupt_lines, 0u);
  // The round trip gives text of equal length, and today's running day is resumed with count 1.
  EXPECT_EQ(encode_history(parsed.series).size(), text.size());
  EXPECT_EQ(parsed.series.at("gpu_temp").count, 1u);
  EXPECT_EQ(parsed.series.at("gpu_temp").days.size(), 1u);
}

}  // namespace
}  // namespace vyk::history
