#include "history/history_store.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "json/utf8.hpp"
#include "log/logging.hpp"
#include "platform/atomic_file.hpp"
#include "platform/keep_aside.hpp"
#include "platform/local_date.hpp"

namespace vyk::history {
namespace {

namespace fs = std::filesystem;

constexpr auto kRewriteSpacing = std::chrono::seconds(60);

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
  fs::path out = path;
  out += suffix;
  return out;
}

// Metric names can come from mount points, which are raw bytes; the store
// keeps them as valid UTF-8 so the names in memory match those in the file.
std::string_view valid_metric_name(std::string_view metric, std::string& storage) {
  if (json::is_valid_utf8(metric)) return metric;
  storage = json::to_valid_utf8(metric);
  return storage;
}

}  // namespace

std::string today_string() {
  auto today = platform::local_today();
  if (!today) return {};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(today->year()), static_cast<unsigned>(today->month()),
                     static_cast<unsigned>(today->day()));
}

HistoryStore::HistoryStore(fs::path folder, const platform::Clock& clock, LocalDate today, Writer writer)
    : folder_(std::move(folder)), clock_(clock), today_(std::move(today)), writer_(std::move(writer)) {}

void HistoryStore::preload() {
  std::lock_guard lock(mutex_);
  if (!state_) state_ = load();
}

HistoryStore::HistoryState HistoryStore::load() const {
  HistoryState state;
  fs::path path = folder_ / kHistoryFileName;
  platform::ReadResult file = platform::read_file(path, kMaxHistoryFileBytes);
  if (file.status == platform::ReadResult::Status::missing) return state;
  if (!file.ok()) {
    state.unreadable_file = file.error;
    return state;
  }
  if (!json::is_valid_utf8(file.content)) {
    state.unreadable_file = "not valid UTF-8";
    return state;
  }
  ParsedHistory parsed = parse_history(file.content, today_());
  if (parsed.corrupt_lines == 1) {
    log::warn(kLogTarget, "history: skipping corrupt line in history-daily.jsonl");
  } else if (parsed.corrupt_lines > 1) {
    log::warn(kLogTarget, "history: skipping {} corrupt lines in history-daily.jsonl", parsed.corrupt_lines);
  }
  state.series = std::move(parsed.series);
  log::info(kLogTarget, "history: loaded {} metric series from disk", state.series.size());
  return state;
}

void HistoryStore::record(std::string_view metric, double value) {
  if (!std::isfinite(value)) return;
  std::string storage;
  metric = valid_metric_name(metric, storage);

  std::lock_guard lock(mutex_);
  if (!state_) state_ = load();
  HistoryState& state = *state_;

  std::string today = today_();
  auto found = state.series.find(metric);
  if (found == state.series.end()) found = state.series.emplace(std::string(metric), HistorySeries{}).first;
  if (!add_sample(found->second, value, today)) return;

  if (state.last_rewrite && clock_.now() - *state.last_rewrite < kRewriteSpacing) return;
  if (!writer_) {
    rewrite(state);
    return;
  }
  if (state.rewrite_queued) return;
  state.rewrite_queued = true;
  writer_([this] {
    std::lock_guard lock(mutex_);
    state_->rewrite_queued = false;
    rewrite(*state_);
  });
}

// Moves the unreadable file aside so the rewrite cannot replace it. False
// when it is still in the way.
bool HistoryStore::keep_unreadable_file(HistoryState& state) {
  fs::path path = folder_ / kHistoryFileName;
  platform::KeptFile kept = platform::keep_as_bad(path);
  if (kept.status == platform::KeptFile::Status::failed) {
    std::string failure = fmt::format("history: cannot move unreadable {} aside to {}: {}", path.string(),
                                      kept.bad_path.string(), kept.error);
    if (failure != state.last_failure) log::warn(kLogTarget, "{}", failure);
    state.last_failure = std::move(failure);
    return false;
  }
  if (kept.status == platform::KeptFile::Status::kept) {
    log::warn(kLogTarget, "history: {} could not be read ({}); kept as {}", path.string(), *state.unreadable_file,
              kept.bad_path.string());
  }
  state.unreadable_file.reset();
  return true;
}

void HistoryStore::rewrite(HistoryState& state) {
  // A failed rewrite waits as long as a successful one before the next try.
  state.last_rewrite = clock_.now();
  fs::path target = folder_ / kHistoryFileName;
  fs::path temporary = with_suffix(target, ".tmp");
  if (state.unreadable_file && !keep_unreadable_file(state)) return;
  std::optional<std::string> failure;
  if (auto error = platform::write_file_atomically(target, temporary, encode_history(state.series))) {
    failure = error->step == platform::WriteError::Step::rename
                  ? fmt::format("history: rename to {} failed: {}", target.string(), error->detail)
                  : fmt::format("history: write to {} failed: {}", temporary.string(), error->detail);
  }
  // A failure is logged once until the outcome changes.
  if (failure && failure != state.last_failure) log::warn(kLogTarget, "{}", *failure);
  if (!failure && state.last_failure) log::info(kLogTarget, "history: {} written again", target.string());
  state.last_failure = std::move(failure);
}

std::vector<std::string> HistoryStore::metric_names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  if (!state_) return names;
  names.reserve(state_->series.size());
  for (const auto& entry : state_->series) names.push_back(entry.first);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<records::DaySample> HistoryStore::daily(std::string_view metric, std::uint32_t days) const {
  std::lock_guard lock(mutex_);
  if (!state_) return {};
  std::string storage;
  auto found = state_->series.find(valid_metric_name(metric, storage));
  if (found == state_->series.end()) return {};
  return daily_samples(found->second, days);
}

}  // namespace vyk::history
