/*
 * Keeps every metric's daily history in memory and mirrors it to history-daily.jsonl. The file is
 * read once, lazily, on the first preload or record: either at once under the lock or on the
 * writer lane. Samples that arrive during a lane read wait in pending_ and are folded afterwards.
 * Each accepted sample is folded under mutex_ and, at most once per kRewriteSpacing, causes a full
 * rewrite: inline without a lane, otherwise by rewrite_copy on it. A file from which nothing could
 * be read is moved aside before the first rewrite, and a repeated failure is logged only once.
 */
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

// Minimum gap between rewrites; samples folded within it stay in memory until a later sample falls
// after the gap.
constexpr auto kRewriteSpacing = std::chrono::seconds(60);

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
  fs::path out = path;
  out += suffix;
  return out;
}

// Metric names can come from mount points, which are raw bytes; the store
// keeps them as valid UTF-8 so the names in memory match those in the file.
std::string_view valid_metric_name(std::string_view metric, std::string& storage) {
  // Only a name that is not valid UTF-8 is converted into `storage`; the returned view lives as
  // long as `storage` or the caller's string.
  if (json::is_valid_utf8(metric)) return metric;
  storage = json::to_valid_utf8(metric);
  return storage;
}

}  // namespace

std::string today_string() {
  auto today = platform::local_today();
  // Empty when the local date cannot be had; otherwise zero-padded year-month-day, the form
  // running_day holds.
  if (!today) return {};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(today->year()), static_cast<unsigned>(today->month()),
                     static_cast<unsigned>(today->day()));
}

HistoryStore::HistoryStore(fs::path folder, const platform::Clock& clock, LocalDate today, Lane writer, FileWrite write)
    : folder_(std::move(folder)),
      clock_(clock),
      today_(std::move(today)),
      writer_(std::move(writer)),
      write_(std::move(write)) {
  if (!write_) {
    // The default writes through a temporary file and a rename, and its error names the step that
    // failed.
    write_ = [](const fs::path& target, const fs::path& temporary, std::string_view content) -> Result<void> {
      auto written = platform::write_file_atomically(target, temporary, content);
      if (written) return {};
      const platform::WriteError& error = written.error();
      return Error(error.step == platform::WriteError::Step::rename
                       ? fmt::format("history: rename to {} failed: {}", target.string(), error.detail)
                       : fmt::format("history: write to {} failed: {}", temporary.string(), error.detail));
    };
  }
}

void HistoryStore::preload() {
  std::lock_guard lock(mutex_);
  start_loading();
}

void HistoryStore::start_loading() {
  // Runs at most once: a loaded state or a load in flight ends it. Without a lane the file is read
  // here, under the caller's lock.
  if (state_ || loading_) return;
  if (!writer_) {
    state_ = load();
    return;
  }
  loading_ = true;
  writer_([this] { load_on_writer(); });
}

void HistoryStore::load_on_writer() {
  // Read without the lock, so record keeps queueing meanwhile; pending samples then fold in
  // arrival order, each with the date it was taken on.
  HistoryState loaded = load();
  std::lock_guard lock(mutex_);
  state_ = std::move(loaded);
  loading_ = false;
  std::vector<PendingSample> pending = std::move(pending_);
  pending_.clear();
  for (const PendingSample& sample : pending) fold(sample.metric, sample.value, sample.day);
}

HistoryStore::HistoryState HistoryStore::load() const {
  HistoryState state;
  fs::path path = folder_ / kHistoryFileName;
  platform::ReadResult file = platform::read_file(path, kMaxHistoryFileBytes);
  // A missing file is a fresh start, with nothing to keep aside.
  if (file.status == platform::ReadResult::Status::missing) return state;
  if (!file.ok()) {
    // Any other read failure leaves the series empty and marks the file to be moved aside before a
    // rewrite replaces it.
    state.unreadable_file = file.error;
    return state;
  }
  ParsedHistory parsed = parse_history(file.content, today_());
  if (parsed.corrupt_lines == 1) {
    log::warn(kLogTarget, "history: skipping corrupt line in history-daily.jsonl");
  } else if (parsed.corrupt_lines > 1) {
    log::warn(kLogTarget, "history: skipping {} corrupt lines in history-daily.jsonl", parsed.corrupt_lines);
  }
  // Only a file of which nothing could be read is kept aside before the
  // first rewrite replaces it.
  if (parsed.corrupt_lines > 0 && parsed.read_lines == 0) state.unreadable_file = "no line of it could be read";
  state.series = std::move(parsed.series);
  log::info(kLogTarget, "history: loaded {} metric series from disk", state.series.size());
  return state;
}

void HistoryStore::record(std::string_view metric, double value) {
  // NaN and infinities are dropped before the lock, so they never reach a sum.
  if (!std::isfinite(value)) return;
  std::string storage;
  metric = valid_metric_name(metric, storage);

  std::lock_guard lock(mutex_);
  // From the first recorded sample on, metric_names and daily answer.
  answering_ = true;
  start_loading();
  if (!state_) {
    // The file is still being read on the writer: the sample waits for it.
    pending_.push_back({std::string(metric), value, today_()});
    return;
  }
  fold(metric, value, today_());
}

void HistoryStore::fold(std::string_view metric, double value, const std::string& day) {
  HistoryState& state = *state_;
  auto found = state.series.find(metric);
  if (found == state.series.end()) found = state.series.emplace(std::string(metric), HistorySeries{}).first;
  // A rejected sample changes nothing, so no rewrite is due.
  if (!add_sample(found->second, value, day)) return;

  // Within the spacing only memory changes: with a rewrite at 0 s and samples at 30 s and 75 s,
  // only the one at 75 s writes.
  if (state.last_rewrite && clock_.now() - *state.last_rewrite < kRewriteSpacing) return;
  // Without a lane the file is written in the caller's thread, under the lock.
  if (!writer_) {
    state.last_rewrite = clock_.now();
    WriteOutcome outcome = write_series(state.series, state.unreadable_file, state.last_failure);
    state.unreadable_file = std::move(outcome.unreadable_file);
    state.last_failure = std::move(outcome.failure);
    return;
  }
  // One rewrite on the lane at a time; last_rewrite is set when it is queued, so the spacing
  // counts from there.
  if (state.rewrite_queued) return;
  state.rewrite_queued = true;
  state.last_rewrite = clock_.now();
  writer_([this] { rewrite_copy(); });
}

// The writer's rewrite: the series are copied, encoded and written outside
// the lock, so `record` and the readers never wait on the disk. Each series
// is copied under the lock on its own, so a `record` waits at most for one
// series' copy, never for a whole year of every metric.
void HistoryStore::rewrite_copy() {
  std::vector<std::string> names;
  std::optional<std::string> unreadable;
  std::optional<std::string> last_failure;
  {
    // state_ is set here, because fold only queues a rewrite once the file is loaded.
    std::lock_guard lock(mutex_);
    names.reserve(state_->series.size());
    for (const auto& entry : state_->series) names.push_back(entry.first);
    unreadable = state_->unreadable_file;
    last_failure = state_->last_failure;
  }
  SeriesMap copy;
  copy.reserve(names.size());
  for (std::string& name : names) {
    std::lock_guard lock(mutex_);
    // Each series is looked up again and copied as it is now, so the file may mix series taken at
    // slightly different moments.
    if (auto found = state_->series.find(name); found != state_->series.end()) {
      copy.emplace(std::move(name), found->second);
    }
  }
  // Written without the lock; the outcome replaces the stored one and clears rewrite_queued, so a
  // later fold may queue again.
  WriteOutcome outcome = write_series(copy, unreadable, last_failure);
  std::lock_guard lock(mutex_);
  state_->unreadable_file = std::move(outcome.unreadable_file);
  state_->last_failure = std::move(outcome.failure);
  state_->rewrite_queued = false;
}

// Moves the unreadable file aside so the rewrite cannot replace it; the
// failure when it is still in the way (logged unless it is `last_failure`).
Result<void> HistoryStore::keep_unreadable_file(const std::string& unreadable,
                                                const std::optional<std::string>& last_failure) const {
  fs::path path = folder_ / kHistoryFileName;
  platform::KeptFile kept = platform::keep_as_bad(path);
  // While the move fails, the unreadable mark stays and the next rewrite tries the move again.
  if (kept.status == platform::KeptFile::Status::failed) {
    std::string failure = fmt::format("history: cannot move unreadable {} aside to {}: {}", path.string(),
                                      kept.bad_path.string(), kept.error);
    if (failure != last_failure) log::warn(kLogTarget, "{}", failure);
    return Error(std::move(failure));
  }
  if (kept.status == platform::KeptFile::Status::kept) {
    log::warn(kLogTarget, "history: {} could not be read ({}); kept as {}", path.string(), unreadable,
              kept.bad_path.string());
  }
  return {};
}

HistoryStore::WriteOutcome HistoryStore::write_series(const SeriesMap& series, std::optional<std::string> unreadable,
                                                      const std::optional<std::string>& last_failure) const {
  fs::path target = folder_ / kHistoryFileName;
  fs::path temporary = with_suffix(target, ".tmp");
  if (unreadable) {
    // When the move fails, the write is skipped, so the unreadable file is never overwritten.
    if (auto kept = keep_unreadable_file(*unreadable, last_failure); !kept) {
      return {std::move(unreadable), kept.error().message()};
    }
    // Cleared once the file is out of the way, so later rewrites do not try to move it again.
    unreadable.reset();
  }
  std::optional<std::string> failure;
  if (auto written = write_(target, temporary, encode_history(series)); !written) failure = written.error().message();
  // A failure is logged once until the outcome changes.
  if (failure && failure != last_failure) log::warn(kLogTarget, "{}", *failure);
  // The first success after a failure is logged once.
  if (!failure && last_failure) log::info(kLogTarget, "history: {} written again", target.string());
  return {std::move(unreadable), std::move(failure)};
}

std::vector<std::string> HistoryStore::metric_names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  // Nothing is answered before loading finishes or before the first record, so a store that was
  // only preloaded shows no history.
  if (!state_ || !answering_) return names;
  names.reserve(state_->series.size());
  for (const auto& entry : state_->series) names.push_back(entry.first);
  // Sorted because the hash map's order is unspecified.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<records::DaySample> HistoryStore::daily(std::string_view metric, std::uint32_t days) const {
  std::lock_guard lock(mutex_);
  if (!state_ || !answering_) return {};
  std::string storage;
  // The name is converted the same way record stored it, so a name that is not UTF-8 still finds
  // its series.
  auto found = state_->series.find(valid_metric_name(metric, storage));
  if (found == state_->series.end()) return {};
  return daily_samples(found->second, days);
}

}  // namespace vyk::history
