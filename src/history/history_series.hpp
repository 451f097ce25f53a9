// One metric's daily history in memory: the completed days (oldest first, at
// most a year of them) and the running day's figures. Pure folding logic; the
// caller supplies the local date of each sample. Not thread-safe on its own:
// the history store guards every series with its lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/store_records.hpp"

namespace vyk::history {

inline constexpr std::size_t kMaxCompletedDays = 365;

struct HistorySeries {
  std::vector<records::DaySample> days;  // completed days, oldest first
  std::string running_day;               // "%Y-%m-%d", empty until set
  double sum = 0;
  double min = 0;
  double max = 0;
  std::uint32_t count = 0;
  bool has_extremes = false;  // whether min and max hold a sample of the running day
};

// Appends a completed day, dropping the oldest when more than a year remains.
void append_completed_day(HistorySeries& series, records::DaySample day);

// Folds one finite sample taken on local date `today` into the series: a
// running day of an earlier date is closed into the completed days first.
// Returns false, changing nothing, when the running day's sum or count would
// overflow (the sample is skipped so the stored figures stay finite).
bool add_sample(HistorySeries& series, double value, std::string_view today);

// Applies one stored line of the history file: its days replace the
// completed days (capped to a year); its running day continues when it is
// `today`, and is closed into the completed days when it is another date
// with samples.
void apply_snapshot(HistorySeries& series, const records::SeriesSnapshot& snapshot, std::string_view today);

// The stored form of the series.
records::SeriesSnapshot to_snapshot(const HistorySeries& series);

// The newest `days` completed days, oldest first, then the running day when
// it has samples (whatever its date).
std::vector<records::DaySample> daily_samples(const HistorySeries& series, std::uint32_t days);

}  // namespace vyk::history
