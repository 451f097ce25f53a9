// The daily history: per metric, one summary (min, avg, max, samples) per
// local calendar day for up to a year, plus the running day, kept in
// history-daily.jsonl in the data folder.
//
// The file is read once, before the first sample is folded, and written
// back whole at most once a minute (the first sample of a run always
// writes); a rewrite that failed is tried again no sooner, and its warning
// is not repeated while the same failure persists. Corrupt lines of the file
// (not UTF-8, cut short, not an entry) are skipped and summarised in one
// warning. Until the first `record` of the run, `metric_names` and `daily`
// answer empty lists whatever the file holds. A file that exists but cannot
// be read, or of which no line could be read, is moved aside to
// "history-daily.jsonl.bad" before the first rewrite instead of being
// replaced.
//
// `HistoryStore` and the process-wide functions are thread-safe: one lock
// guards the store in memory. With a writer, the file is read there (samples
// recorded before it has been read wait in memory and are folded in their
// order once it has), a sample is folded under the lock, and the writer
// encodes and writes a copy outside it, so neither `record` nor the readers
// ever touch the disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/history_file.hpp"
#include "platform/clock.hpp"
#include "records/store_records.hpp"
#include "util/lane.hpp"
#include "util/result.hpp"

namespace vyk::history {

inline constexpr std::string_view kLogTarget = "vyk_zelt_lib::history";
inline constexpr std::string_view kHistoryFileName = "history-daily.jsonl";
// A year of days for a few hundred metrics; a larger file is not read (and
// is kept aside as unreadable).
inline constexpr std::size_t kMaxHistoryFileBytes = 64u << 20;

// The current local date of the system's time zone as "%Y-%m-%d".
std::string today_string();

class HistoryStore {
 public:
  using LocalDate = std::function<std::string()>;
  // Writes the file's new content through a temporary file; success, or the
  // warning text (by default platform::write_file_atomically).
  using FileWrite = std::function<Result<void>(const std::filesystem::path& target,
                                               const std::filesystem::path& temporary, std::string_view content)>;

  // `clock` (its monotonic time) spaces the rewrites; `today` gives the local
  // date of each sample. Both must outlive the store. With a `writer`, the
  // file is read and a due rewrite runs there, so `record` never waits for
  // the disk; without one both run inside `record`. The store must outlive
  // the tasks it hands the writer.
  HistoryStore(std::filesystem::path folder, const platform::Clock& clock, LocalDate today, Lane writer = {},
               FileWrite write = {});

  // Starts reading the file unless it has been read or is being read: with
  // a writer it is handed there and this returns at once; without one it is
  // read now. The first `record` starts it otherwise.
  void preload();

  // Folds one sample into the metric's running day and rewrites the file when
  // due. Non-finite values, and values whose sum would overflow, are ignored.
  // A metric name that is not valid UTF-8 is stored with U+FFFD in place of
  // the bad bytes. Never fails; file problems are logged.
  void record(std::string_view metric, double value);

  // The metric names held in memory, ascending by bytes; none before the
  // first `record` or while the file is still being read.
  std::vector<std::string> metric_names() const;

  // The newest `days` completed days of the metric, oldest first, followed by
  // the running day when it has samples. The name is matched as `record`
  // stores it. Empty when `metric_names` would be.
  std::vector<records::DaySample> daily(std::string_view metric, std::uint32_t days) const;

 private:
  struct HistoryState {
    SeriesMap series;
    std::optional<platform::Clock::Instant> last_rewrite;
    // Why the existing file could not be used; set until it is moved aside.
    std::optional<std::string> unreadable_file;
    // The warning of the last rewrite when it failed: the same failure again
    // is not logged again.
    std::optional<std::string> last_failure;
    bool rewrite_queued = false;  // a rewrite waits on the writer or runs there
  };

  struct WriteOutcome {
    std::optional<std::string> unreadable_file;
    std::optional<std::string> failure;
  };

  // A sample recorded before the file has been read, with its local date.
  struct PendingSample {
    std::string metric;
    double value = 0;
    std::string day;
  };

  HistoryState load() const;
  // Under the lock: hands the file's reading to the writer, or reads it now
  // without one.
  void start_loading();
  // The writer's reading: the file outside the lock, then the waiting samples.
  void load_on_writer();
  // Under the lock, with the store loaded.
  void fold(std::string_view metric, double value, const std::string& day);
  void rewrite_copy();
  // Writes the series (moving an unreadable file aside first); takes no lock.
  WriteOutcome write_series(const SeriesMap& series, std::optional<std::string> unreadable,
                            const std::optional<std::string>& last_failure) const;
  Result<void> keep_unreadable_file(const std::string& unreadable,
                                    const std::optional<std::string>& last_failure) const;

  std::filesystem::path folder_;
  const platform::Clock& clock_;
  LocalDate today_;
  Lane writer_;
  FileWrite write_;
  mutable std::mutex mutex_;
  std::optional<HistoryState> state_;
  bool loading_ = false;    // the file's reading waits on the writer or runs there
  bool answering_ = false;  // a sample has been recorded in this run
  std::vector<PendingSample> pending_;
};

}  // namespace vyk::history
