#include "history/history_file.hpp"

#include <utility>

#include "json/record.hpp"
#include "json/utf8.hpp"
#include "text/split.hpp"

namespace vyk::history {

ParsedHistory parse_history(std::string_view text, std::string_view today) {
  ParsedHistory parsed;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

    // A line that is not UTF-8 (one flipped byte) costs that line only.
    if (!json::is_valid_utf8(line)) {
      ++parsed.corrupt_lines;
      continue;
    }
    line = text::trim(line, text::Space::unicode);
    if (line.empty()) continue;
    auto entry = json::from_json<records::DiskEntry>(line);
    if (!entry) {
      ++parsed.corrupt_lines;
      continue;
    }
    ++parsed.read_lines;
    HistorySeries& series = parsed.series[std::move(entry->metric)];
    apply_snapshot(series, entry->snapshot, today);
  }
  return parsed;
}

std::string encode_history(const SeriesMap& series) {
  // One allocation for the whole file: a stored day takes about 80 bytes.
  std::size_t estimate = 0;
  for (const auto& entry : series) estimate += entry.first.size() + 160 + 80 * entry.second.days.size();
  std::string text;
  text.reserve(estimate);
  for (const auto& [name, one] : series) {
    text += json::to_compact(records::DiskEntry{name, to_snapshot(one)});
    text += '\n';
  }
  return text;
}

}  // namespace vyk::history
