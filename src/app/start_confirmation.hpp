// A new version's proof that it runs. The copy that has just taken the
// single-instance claim takes over what an update left beside the program's
// file (platform/pending_update.hpp):
// - with no update pending it removes the leftovers of earlier updates;
// - an update that waits for its confirmation gets this start recorded,
//   and the old file stays until this copy confirms, once it is up (the
//   desktop shell: once its page has loaded), so a version that fails
//   anywhere in its start-up is put back by the old copy that waits;
// - when an earlier start of the same update recorded itself and never
//   confirmed, or the old copy took the update back and ended before the
//   old file was in place again, and the old copy no longer waits, this
//   start puts the old version back and starts it in its own place;
// - a marker with nothing kept to put back (an install that ended before
//   it swapped the new file in) is removed, and so is one whose kept file is
//   not a regular file of the user's, with one WARN.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/pending_update.hpp"
#include "platform/single_instance.hpp"

namespace vyk::app {

// The updates this start has to confirm. confirm() is used by one thread at
// a time (the UI thread, once start-up has handed it over); unconfirmed()
// is thread-safe.
class StartConfirmation {
 public:
  // Nothing to confirm.
  StartConfirmation() = default;
  StartConfirmation(std::string version, std::vector<platform::UpdateOnTrial> updates);

  // Confirms that this copy runs, the first time it is called: the old copy
  // that waits ends, and the old file goes (on Windows once the old copy
  // has ended, retried on a thread of its own for a while). One INFO line
  // says so. When the old copy has taken the update back meanwhile, it stops
  // this copy and nothing is done here.
  void confirm();
  // Whether this copy still has an update to confirm: until then it
  // installs no update of its own (the old copy that waits would take its
  // end for this version's).
  bool unconfirmed() const { return unconfirmed_ && *unconfirmed_; }

 private:
  std::string version_;
  std::vector<platform::UpdateOnTrial> updates_;
  std::shared_ptr<std::atomic<bool>> unconfirmed_;
};

// The copy that takes the claim.
struct RunningCopy {
  std::filesystem::path executable;  // the program's file
  std::string version;               // this copy's version
  std::vector<std::string> args;     // this copy's arguments, passed on to the old version when it is put back
  platform::InstanceServer* instance = nullptr;  // the claim this copy holds, handed to that old version; may be null
};

// Called by the copy that has just taken the single-instance claim, before
// anything else of its start. Does not return when it puts the old version
// back: that version is then started with the same arguments, given this
// copy's claim, and this process exits with code 0, with one WARN saying
// why (code 101 when the old version could not be started).
StartConfirmation take_over_pending_update(const RunningCopy& copy);

}  // namespace vyk::app
