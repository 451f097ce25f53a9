// How the two copies of an update agree, through small files beside the
// program's file, on whether the new version runs.
//
// The old copy makes a marker (".{name}.pending-{its process id}") before it
// swaps the new file in, and holds it for as long as it waits: another
// process can tell whether it still waits. The new copy records its start
// beside the marker (".{name}.started-{id}", made exclusively) and, once it
// is up, confirms by removing the marker, the step the old copy watches.
// When the old copy gives up waiting it removes the marker itself. The
// marker goes only once, so a confirmation and a giving up at the same
// moment are decided once: whoever removed it decided.
//
// A start that finds a marker and a start record made by an earlier start
// knows that the earlier start never confirmed; when the old copy no longer
// holds the marker, nobody waits for it any more.
//
// Thread-safe as the files are: each object is used by one thread at a time.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace vyk::platform {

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
  // hold.
  ~PendingUpdate();

  // Whether the new copy has confirmed that it runs: the marker is gone.
  bool confirmed() const;
  // Removes the marker, so the new copy can no longer confirm. False when
  // the new copy had removed it first, that is, it confirmed; true
  // otherwise (a marker that nobody can remove is never confirmed either).
  bool take_back();

 private:
  struct Handle;
  explicit PendingUpdate(std::unique_ptr<Handle> handle);

  std::unique_ptr<Handle> handle_;
};

// The new copy's side: one update found beside the program at the start,
// named by its marker.
class UpdateOnTrial {
 public:
  // The updates pending beside `executable`, one per marker (a regular file
  // of the user's), in no particular order.
  static std::vector<UpdateOnTrial> find(const std::filesystem::path& executable);

  // Records this start of the new version (the record names this process):
  // true when it is the first start of the update, false when an earlier
  // start recorded one; else the reason. A start that began again in place
  // (the same process, as the window does when its web process dies while
  // starting) is still the first.
  Result<bool> record_start();
  // Whether the old copy still holds the marker: it waits, or is putting the
  // old version back itself.
  bool old_copy_waiting() const;
  // Whether the old program's file is still kept beside the program.
  bool old_file_kept() const;
  // Puts the old program's file back in place of the program's by renames
  // only (on Windows the running file goes aside first, as
  // ".{name}.rejected-XXXXXX", which a later start removes). Success, else
  // the reason; nothing has changed then.
  Result<void> put_old_version_back();
  // Confirms that the new version runs: removes the start record, then the
  // marker as the very last step. True when this confirmed the update;
  // false when the old copy had taken it back.
  bool confirm();
  // Removes the old program's file; true once it is gone (on Windows it
  // cannot go while the old copy still runs from it).
  bool remove_old_file();
  // Removes the marker and the start record: an update that was put back,
  // or one whose old copy ended before it swapped the new file in.
  void discard();

 private:
  UpdateOnTrial(std::filesystem::path executable, std::string owner);

  std::filesystem::path executable_;
  std::string owner_;  // the old copy's process id, as the marker names it
};

}  // namespace vyk::platform
