// A daily history file's text with a full year of days for each metric named
// and a running day of `today`: the heavy history the store benchmarks read
// and rewrite.
#pragma once

#include <string>
#include <vector>

#include "history/history_file.hpp"
#include "history/history_store.hpp"

namespace vyk::bench {

inline std::string full_history_text(const std::vector<std::string>& metric_names, const std::string& today) {
  history::SeriesMap series;
  for (const auto& name : metric_names) {
    history::HistorySeries& one = series[name];
    for (int day = 0; day < 365; ++day) {
      records::DaySample sample;
      sample.day = "2025-" + std::to_string(100 + day / 28) + "-" + std::to_string(10 + day % 28);
      sample.min = 12.5 + day;
      sample.avg = 47.123456789 + day;
      sample.max = 93.75 + day;
      sample.samples = 17'280;
      one.days.push_back(sample);
    }
    history::add_sample(one, 42.42, today);
  }
  return history::encode_history(series);
}

}  // namespace vyk::bench
