// The records of the program's own files: the user's settings, the dashboard
// layout, the uptime counts and the daily history lines. Each is read and
// written with the record mapping of json/record.hpp (`json::from_json`,
// `json::to_compact`, `json::to_pretty`); the stores decide which layout a
// file uses. C++ members are the snake_case of the JSON keys. All functions
// are thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/record.hpp"

namespace vyk::records {

// settings.json; both keys default to true.
struct UserSettings {
  bool launch_on_startup = true;
  bool start_minimised = true;
};

// dashboard-layout.json; both lists default to empty.
struct DashboardLayout {
  std::vector<std::string> order;
  std::vector<std::string> hidden;
};

// uptime.json.
struct UptimeState {
  std::uint64_t installed_at = 0;
  std::uint64_t total_runtime_seconds = 0;
  std::uint64_t last_tick_at = 0;
  std::uint32_t current_streak_days = 0;
  std::uint32_t longest_streak_days = 0;
  std::uint32_t long_offline_count = 0;
  std::uint64_t seconds_since_last_service = 0;
  std::uint64_t last_service_at = 0;
  std::uint32_t services_completed = 0;
};

// One day of one metric of the daily history; also what the page receives.
struct DaySample {
  std::string day;  // "%Y-%m-%d"
  double min = 0;
  double avg = 0;
  double max = 0;
  std::uint32_t samples = 0;
};

// The stored form of one metric's series.
struct SeriesSnapshot {
  std::vector<DaySample> days;  // oldest first
  std::string today_day;
  double today_sum = 0;
  double today_min = 0;
  double today_max = 0;
  std::uint32_t today_n = 0;
};

// One line of history-daily.jsonl.
struct DiskEntry {
  std::string metric;
  SeriesSnapshot snapshot;
};

}  // namespace vyk::records

namespace vyk::json {

template <>
struct RecordTraits<records::UserSettings> {
  using R = records::UserSettings;
  static constexpr std::string_view name = "UserSettings";
  static inline const auto fields = std::make_tuple(field_or("launchOnStartup", &R::launch_on_startup),
                                                    field_or("startMinimised", &R::start_minimised));
};

template <>
struct RecordTraits<records::DashboardLayout> {
  using R = records::DashboardLayout;
  static constexpr std::string_view name = "DashboardLayout";
  static inline const auto fields = std::make_tuple(field_or("order", &R::order), field_or("hidden", &R::hidden));
};

template <>
struct RecordTraits<records::UptimeState> {
  using R = records::UptimeState;
  static constexpr std::string_view name = "UptimeState";
  static inline const auto fields = std::make_tuple(
      field("installed_at", &R::installed_at), field("total_runtime_seconds", &R::total_runtime_seconds),
      field("last_tick_at", &R::last_tick_at), field("current_streak_days", &R::current_streak_days),
      field("longest_streak_days", &R::longest_streak_days), field("long_offline_count", &R::long_offline_count),
      field_or("seconds_since_last_service", &R::seconds_since_last_service),
      field_or("last_service_at", &R::last_service_at), field_or("services_completed", &R::services_completed));
};

template <>
struct RecordTraits<records::DaySample> {
  using R = records::DaySample;
  static constexpr std::string_view name = "DaySample";
  static inline const auto fields = std::make_tuple(field("day", &R::day), field("min", &R::min), field("avg", &R::avg),
                                                    field("max", &R::max), field("samples", &R::samples));
};

template <>
struct RecordTraits<records::SeriesSnapshot> {
  using R = records::SeriesSnapshot;
  static constexpr std::string_view name = "SeriesSnapshot";
  static inline const auto fields = std::make_tuple(
      field("days", &R::days), field_or("todayDay", &R::today_day), field_or("todaySum", &R::today_sum),
      field_or("todayMin", &R::today_min), field_or("todayMax", &R::today_max), field_or("todayN", &R::today_n));
};

template <>
struct RecordTraits<records::DiskEntry> {
  using R = records::DiskEntry;
  static constexpr std::string_view name = "DiskEntry";
  static inline const auto fields = std::make_tuple(field("metric", &R::metric), field("snapshot", &R::snapshot));
};

}  // namespace vyk::json
