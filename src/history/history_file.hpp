// The text form of the daily history (history-daily.jsonl): one compact
// `DiskEntry` per metric and line, each line ended by a line feed. Pure and
// thread-safe.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "history/history_series.hpp"

namespace vyk::history {

// Hash for looking series up by std::string_view without building a string.
struct MetricNameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
};

using SeriesMap = std::unordered_map<std::string, HistorySeries, MetricNameHash, std::equal_to<>>;

struct ParsedHistory {
  SeriesMap series;
  std::size_t corrupt_lines = 0;  // lines that were not a valid DiskEntry
  std::size_t read_lines = 0;     // lines that were
};

// Reads the file's text. Lines end at a line feed; white space around a line
// is ignored and blank lines are skipped; a line that is not UTF-8 or not a
// DiskEntry is counted and skipped. A metric given on several lines keeps the
// days of its last line. `today` decides whether a stored running day
// continues or is closed.
ParsedHistory parse_history(std::string_view text, std::string_view today);

// The file's text: one line per metric, in the map's order.
std::string encode_history(const SeriesMap& series);

}  // namespace vyk::history
