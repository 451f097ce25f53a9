// A new version's proof that it runs. The copy that has just taken the
// single-instance claim takes over what an update left beside the program's
// file (platform/pending_update.hpp):
// - with no update pending it removes the leftovers of earlier updates;
// - an update that waits for its confirmation gets this start recorded,
//   and the old file stays until this copy confirms, once it is up (the
//   desktop shell: once its page has loaded), so a version that fails
//   anywhere in its start-up is put back by the old copy that waits;
// - when an earlier start of the same update recorded itself and never
//   confirmed, and the old copy no longer waits, this start puts the old
//   version back and starts it in its own place.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/pending_update.hpp"

namespace vyk::app {

// The updates this start has to confirm. Used by one thread at a time (the
// UI thread, once start-up has handed it over).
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

 private:
  std::string version_;
  std::vector<platform::UpdateOnTrial> updates_;
};

// The copy that takes the claim.
struct RunningCopy {
  std::filesystem::path executable;  // the program's file
  std::string version;               // this copy's version
  std::vector<std::string> args;     // this copy's arguments, passed on to the old version when it is put back
  std::function<void()> release_claim;
};

// Called by the copy that has just taken the single-instance claim, before
// anything else of its start. Does not return when it puts the old version
// back: that version is then started with the same arguments (after the
// claim is given up) and this process exits with code 0, with one WARN
// saying why (code 101 when the old version could not be started).
StartConfirmation take_over_pending_update(const RunningCopy& copy);

}  // namespace vyk::app
