/*
 * Reads, writes and clears session.json through the platform file helpers. A save replaces the
 * file atomically through its temporary sibling with owner-only permissions. A removal first
 * overwrites the file with an empty session, then deletes it. Both writers take write_mutex_, so a
 * save and a removal never interleave. load takes no lock and turns any read or parse failure into
 * no session.
 */
#include "orvan/session_store.hpp"

#include <chrono>
#include <system_error>

#include "platform/atomic_file.hpp"

namespace vyk::orvan {

SessionStore::SessionStore(const std::filesystem::path& data_folder)
    : file_(data_folder / "session.json"), temporary_(data_folder / "session.json.tmp") {}

std::optional<records::PersistedSession> SessionStore::load() const {
  auto read = platform::read_file(file_);
  if (!read.ok()) return std::nullopt;
  auto session = json::from_json<records::PersistedSession>(read.content);
  // A file that reads but is not a PersistedSession gives the same nullopt as a missing one, so
  // callers cannot tell them apart.
  if (!session) return std::nullopt;
  return std::move(*session);
}

Result<void> SessionStore::save(const records::PersistedSession& session) {
  platform::WriteOptions options;
  options.create_parent = true;
  options.mode = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
  // session.json is the pretty form: two-space indent, `user` null or an
  // object, no line end after the last brace.
  std::lock_guard lock(write_mutex_);
  if (auto written = platform::write_file_atomically(file_, temporary_, json::to_pretty(session), options); !written) {
    return Error(written.error().text());
  }
  return {};
}

Result<void> SessionStore::remove() {
  std::lock_guard lock(write_mutex_);
  // Emptied where it lies: deleting needs the folder's permission, this only
  // the file's.
  auto emptied = platform::overwrite_in_place(file_, json::to_pretty(records::PersistedSession{}));
  // The delete runs whether or not the overwrite worked. Its outcome alone decides success; the
  // overwrite's outcome only picks which error text is returned.
  auto removed = platform::remove_file(file_);
  if (removed) return {};
  if (emptied) return Error("remove: " + removed.error().message() + " (emptied instead)");
  return Error("remove: " + removed.error().message() + "; empty it: " + emptied.error().message());
}

std::uint64_t unix_now_secs() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  // A clock set before 1970 gives a negative count, which is clamped to 0 rather than wrapping to
  // a huge unsigned value.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

}  // namespace vyk::orvan
