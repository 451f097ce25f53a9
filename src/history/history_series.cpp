/*
 * Folds the samples of one metric into daily figures. add_sample keeps the running day's sum,
 * count, minimum and maximum. When the date changes, it closes that day into a DaySample whose
 * mean is sum over count. Completed days are trimmed from the front to kMaxCompletedDays after
 * each append and each load. apply_snapshot and to_snapshot move a series to and from its stored
 * form, and daily_samples gives the newest days plus the running one.
 */
#include "history/history_series.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace vyk::history {
namespace {

records::DaySample running_day_sample(const HistorySeries& series) {
  // Divides by count, so it is only called with count non-zero; both callers check that first.
  return records::DaySample{series.running_day, series.min, series.sum / series.count, series.max, series.count};
}

void cap_completed_days(HistorySeries& series) {
  if (series.days.size() > kMaxCompletedDays) {
    // With 367 days stored, excess is 2 and the two oldest go, leaving 365.
    auto excess = static_cast<std::ptrdiff_t>(series.days.size() - kMaxCompletedDays);
    series.days.erase(series.days.begin(), series.days.begin() + excess);
  }
}

}  // namespace

void append_completed_day(HistorySeries& series, records::DaySample day) {
  series.days.push_back(std::move(day));
  cap_completed_days(series);
}

bool add_sample(HistorySeries& series, double value, std::string_view today) {
  // Without a sample of the running day the date simply moves to today, so the first sample takes
  // the else branch and starts the extremes there.
  if (!series.has_extremes) series.running_day.assign(today);
  if (series.running_day != today) {
    // A day change closes the old day only if it had samples. The new day starts from this sample
    // alone, so no overflow check is needed.
    if (series.count > 0) append_completed_day(series, running_day_sample(series));
    series.running_day.assign(today);
    series.sum = 0;
    series.count = 0;
    series.min = value;
    series.max = value;
    series.has_extremes = true;
  } else {
    // Checked before anything changes, so a rejected sample leaves sum, count and extremes
    // untouched.
    if (!std::isfinite(series.sum + value) || series.count == std::numeric_limits<std::uint32_t>::max()) {
      return false;
    }
    if (series.has_extremes) {
      if (value < series.min) series.min = value;
      if (value > series.max) series.max = value;
    } else {
      series.min = value;
      series.max = value;
      series.has_extremes = true;
    }
  }
  series.sum += value;
  series.count += 1;
  return true;
}

void apply_snapshot(HistorySeries& series, const records::SeriesSnapshot& snapshot, std::string_view today) {
  series.days = snapshot.days;
  cap_completed_days(series);
  // A stored running day of today continues; has_extremes follows the stored count, so the min and
  // max of an empty day are not trusted.
  if (!snapshot.today_day.empty() && snapshot.today_day == today) {
    series.running_day = snapshot.today_day;
    series.sum = snapshot.today_sum;
    series.min = snapshot.today_min;
    series.max = snapshot.today_max;
    series.count = snapshot.today_n;
    series.has_extremes = snapshot.today_n != 0;
  } else if (snapshot.today_n > 0) {
    append_completed_day(
        series, records::DaySample{snapshot.today_day, snapshot.today_min, snapshot.today_sum / snapshot.today_n,
                                   snapshot.today_max, snapshot.today_n});
  }
}

records::SeriesSnapshot to_snapshot(const HistorySeries& series) {
  return records::SeriesSnapshot{series.days, series.running_day, series.sum, series.min, series.max, series.count};
}

std::vector<records::DaySample> daily_samples(const HistorySeries& series, std::uint32_t days) {
  std::size_t take = std::min<std::size_t>(days, series.days.size());
  // Copies the last `take` completed days; with days equal to 0 only the running day can appear.
  std::vector<records::DaySample> out(series.days.end() - static_cast<std::ptrdiff_t>(take), series.days.end());
  // Added whatever its date, so a day not yet closed by a newer sample still shows.
  if (series.count != 0 && !series.running_day.empty()) out.push_back(running_day_sample(series));
  return out;
}

}  // namespace vyk::history
