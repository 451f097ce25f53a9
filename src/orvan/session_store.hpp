// session.json: the stored sign-in (PersistedSession) that survives a
// restart. The file lies directly in the data folder, is written whole to a
// temporary sibling, flushed and renamed over the old one, and is readable
// by its owner only (0600, in a 0700 folder), since it holds the session
// cookie. Thread-safe: saves and removals are serialised.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "records/account_records.hpp"
#include "util/result.hpp"

namespace vyk::orvan {

class SessionStore {
 public:
  explicit SessionStore(const std::filesystem::path& data_folder);

  const std::filesystem::path& file() const { return file_; }

  // The stored session, or none when the file is missing, unreadable, not
  // UTF-8 or not exactly one PersistedSession. Never logs.
  std::optional<records::PersistedSession> load() const;

  // Creates the data folder when needed and replaces the file's content;
  // the error's text on failure.
  Result<void> save(const records::PersistedSession& session);

  // Signs the stored session out: the file is emptied first (an empty
  // session: no cookie, no user) and then deleted, so a file that cannot be
  // deleted restores nobody at the next start. A missing file is success.
  // On failure, why, and whether the file was emptied.
  Result<void> remove();

 private:
  std::filesystem::path file_;
  std::filesystem::path temporary_;
  std::mutex write_mutex_;
};

// Seconds since 1970-01-01 00:00:00 UTC; 0 when the clock reads earlier.
std::uint64_t unix_now_secs();

}  // namespace vyk::orvan
