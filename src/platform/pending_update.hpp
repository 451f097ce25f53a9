// How the two copies of an update agree, through small files beside the
// program's file, on whether the new version runs.
//
// The old copy makes a marker (".{name}.pending-{its process id}") before it
// swaps the new file in, and holds it for as long as it waits: another
// process can tell whether it still waits. The new copy records its start
// beside the marker (".{name}.started-{id}", made exclusively) and, once it
// is up, confirms by removing the marker, the step the old copy watches.
// When the old copy gives up waiting it renames the marker into a rollback
// record (".{name}.rollback-{id}"), which stays until the old file is back
// in place: a kill or a power loss during the rollback leaves a start that
// finds the record and puts the old version back. The marker goes only
// once, so a confirmation and a giving up at the same moment are decided
// once: whoever took it decided.
//
// A start that finds a marker and a start record made by an earlier start
// knows that the earlier start never confirmed; when the old copy no longer
// holds the marker, nobody waits for it any more.
//
// Only files that are regular files of the user's are acted on: the kept
// old file is put back, started or removed only when it is one.
//
// Thread-safe as the files are: each object is used by one thread at a time.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace vyk::platform {

// How long a marker that another program holds open (on Windows an
// antivirus or an indexer) is tried again before its owner decides anyway.
inline constexpr std::chrono::milliseconds kMarkerRetryDeadline{10'000};

// The old copy's side, from before the swap to the end of its wait.
class PendingUpdate {
 public:
  // Makes the marker beside `executable` (exclusively) and takes the hold;
  // the reason otherwise.
  static Result<PendingUpdate> create(const std::filesystem::path& executable);

  PendingUpdate(PendingUpdate&& other) noexcept;
  PendingUpdate& operator=(PendingUpdate&&) = delete;
  PendingUpdate(const PendingUpdate&) = delete;
  PendingUpdate& operator=(const PendingUpdate&) = delete;
  // Removes what is left of the marker, the new copy's start record and the
  // hold. A rollback record stays unless rolled_back() was called.
  ~PendingUpdate();

  // Whether the new copy has confirmed that it runs: the marker is gone.
  // Only before take_back().
  bool confirmed() const;
  // Takes the update back: the marker becomes the rollback record, on disk
  // when this returns, so the new copy can no longer confirm. False when
  // the new copy had removed the marker first, that is, it confirmed; true
  // otherwise (a marker that nobody can take is never confirmed either). A
  // marker that another program holds open is tried again until
  // `retry_for` has passed.
  bool take_back(std::chrono::milliseconds retry_for = kMarkerRetryDeadline);
  // The old file is back in place: removes the rollback record.
  void rolled_back();

 private:
  struct Handle;
  explicit PendingUpdate(std::unique_ptr<Handle> handle);

  std::unique_ptr<Handle> handle_;
};

// The new copy's side: one update found beside the program at the start,
// named by its marker or its rollback record.
class UpdateOnTrial {
 public:
  // What is kept of the old program's file.
  enum class KeptFile {
    none,     // nothing: the swap never happened, or the old file is back
    own,      // a regular file of the user's
    foreign,  // something else (another user's file, a link, a folder): never used
  };

  // The updates pending or being taken back beside `executable`, one per
  // marker or rollback record (a regular file of the user's), in no
  // particular order.
  static std::vector<UpdateOnTrial> find(const std::filesystem::path& executable);

  // Whether the old copy had taken the update back (its rollback record was
  // found): the old file goes back, whoever puts it there.
  bool taken_back() const { return taken_back_; }
  // Records this start of the new version (the record names this process):
  // true when it is the first start of the update, false when an earlier
  // start recorded one; else the reason. A start that began again in place
  // (the same process, as the window does when its web process dies while
  // starting) is still the first.
  Result<bool> record_start();
  // Whether the old copy still holds the marker or the rollback record: it
  // waits, or is putting the old version back itself.
  bool old_copy_waiting() const;
  // What is kept of the old program's file, and where.
  KeptFile kept_file() const;
  std::filesystem::path kept_path() const;
  // Puts the old program's file back in place of the program's by renames
  // only (on Windows the running file goes aside first, as
  // ".{name}.rejected-XXXXXX", which a later start removes), when it is a
  // regular file of the user's. Success, else the reason; nothing has
  // changed then.
  Result<void> put_old_version_back();
  // Confirms that the new version runs: removes the start record, then the
  // marker as the very last step. True when this confirmed the update;
  // false when the old copy had taken it back. A marker that another
  // program holds open is tried again until `retry_for` has passed.
  bool confirm(std::chrono::milliseconds retry_for = kMarkerRetryDeadline);
  // Removes the old program's file when it is a regular file of the user's;
  // true once no such file is left (on Windows it cannot go while the old
  // copy still runs from it).
  bool remove_old_file();
  // Removes the marker or rollback record and the start record: an update
  // that was put back, or one that has nothing to put back.
  void discard();

 private:
  UpdateOnTrial(std::filesystem::path executable, std::string owner, bool taken_back);

  std::filesystem::path executable_;
  std::string owner_;  // the old copy's process id, as the marker names it
  bool taken_back_ = false;
};

}  // namespace vyk::platform
