/*
 * Loads, ticks and saves the uptime state kept in uptime.json. load_uptime_state gives either the
 * file's state or a fresh one, together with the reason an existing file was unusable. UptimeStore
 * loads lazily under its mutex, lets apply_tick advance the state, then writes a copy with the
 * lock released. Before the first write that follows an unusable file, keep_unreadable_file moves
 * that file aside so the save does not overwrite it.
 */
#include "persistence/uptime_store.hpp"

#include <utility>

#include "json/record.hpp"
#include "json/utf8.hpp"
#include "log/logging.hpp"
#include "persistence/uptime_tick.hpp"
#include "platform/atomic_file.hpp"
#include "platform/keep_aside.hpp"

namespace vyk::persistence {
namespace fs = std::filesystem;

LoadedUptime load_uptime_state(const fs::path& folder, std::uint64_t now) {
  LoadedUptime loaded;
  platform::ReadResult file = platform::read_file(folder / kUptimeFileName);
  // Only a failed read or bad content records a reason; a missing file just gets a fresh state and
  // nothing is moved aside later.
  if (file.ok()) {
    if (!json::is_valid_utf8(file.content)) {
      loaded.unreadable_file = "not valid UTF-8";
    } else if (auto read = json::from_json<records::UptimeState>(file.content)) {
      loaded.state = *read;
      return loaded;
    } else {
      loaded.unreadable_file = read.error().message();
    }
  } else if (file.status == platform::ReadResult::Status::failed) {
    loaded.unreadable_file = file.error;
  }
  loaded.state = fresh_uptime_state(now);
  return loaded;
}

UptimeStore::UptimeStore(fs::path folder, const platform::Clock& clock) : folder_(std::move(folder)), clock_(clock) {}

void UptimeStore::load_once() {
  // Runs with mutex_ held. state_ doubles as the loaded flag, so the file is read at most once per
  // store, even when the read gave a fresh state.
  if (state_) return;
  LoadedUptime loaded = load_uptime_state(folder_, unix_seconds(clock_.wall_now()));
  state_ = loaded.state;
  unreadable_file_ = std::move(loaded.unreadable_file);
}

records::UptimeState UptimeStore::snapshot() {
  std::lock_guard lock(mutex_);
  load_once();
  return *state_;
}

// Moves the unreadable file aside so the save cannot replace it. False when
// it is still in the way.
bool UptimeStore::keep_unreadable_file() {
  fs::path path = folder_ / kUptimeFileName;
  platform::KeptFile kept = platform::keep_as_bad(path);
  // The marker stays set, so the next tick tries again and no save happens until the file is out
  // of the way.
  if (kept.status == platform::KeptFile::Status::failed) {
    log::warn(kUptimeLogTarget, "uptime save failed: cannot move unreadable {} aside to {}: {}", path.string(),
              kept.bad_path.string(), kept.error);
    return false;
  }
  // Any other status is not logged, yet it still clears the marker and lets saves go ahead.
  if (kept.status == platform::KeptFile::Status::kept) {
    log::warn(kUptimeLogTarget, "uptime.json could not be read ({}); kept as {}", *unreadable_file_,
              kept.bad_path.string());
  }
  unreadable_file_.reset();
  return true;
}

void UptimeStore::tick() {
  records::UptimeState copy;
  bool unreadable_file_pending = false;
  {
    std::lock_guard lock(mutex_);
    load_once();
    // apply_tick changes state_ in place, so the counts in memory move forward even if the save
    // below fails.
    TickOutcome outcome = apply_tick(*state_, unix_seconds(clock_.wall_now()));
    if (outcome.long_gap_hours) {
      log::info(kUptimeLogTarget, "long offline gap detected ({}h); streak reset", *outcome.long_gap_hours);
    }
    // The copy is taken under the lock, so the write sees one consistent state and snapshot
    // callers never wait on file I/O.
    copy = *state_;
    unreadable_file_pending = unreadable_file_.has_value();
  }

  // Only the uptime loop ticks, so the unreadable-file marker is not touched
  // by anyone else while the lock is released.
  if (unreadable_file_pending) {
    std::lock_guard lock(mutex_);
    // When the file cannot be moved aside, this tick skips its save; the counts kept in memory
    // still include it.
    if (!keep_unreadable_file()) return;
  }
  // A failed write is only logged, and the next tick writes the whole state again.
  if (auto written = platform::write_stored_file(folder_ / kUptimeFileName, json::to_pretty(copy)); !written) {
    log::warn(kUptimeLogTarget, "uptime save failed: {}", written.error().text());
  }
}

}  // namespace vyk::persistence
