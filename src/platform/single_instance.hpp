// One running copy per user session. The first launch claims the instance
// and listens for hand-overs; a later launch finds the claim taken and hands
// its message (its arguments and working folder) to the running copy.
//
// An update hands the claim on rather than giving it up: the new copy it
// starts holds the claim from its very start, beside the old copy (on Linux
// it inherits the lock's descriptor, on Windows it opens the mutex the old
// copy still holds), so no launch in between can take it. The old copy stops
// answering launches meanwhile and answers again when the new copy did not
// stay.
//
// `InstanceServer` is created on the main thread; its handler runs on the
// server's own thread, one message at a time, while several launches may be
// connected at once (each gets two seconds to send its message). pause()
// and resume() may be called from any one thread at a time. The free
// functions are thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace vyk::platform {

inline constexpr std::size_t kMaxHandoverBytes = 64 * 1024;

// Tells a copy of the program started by an update (start_detached) that it
// is given the claim of the copy that started it: on Linux the number of the
// inherited descriptor, on Windows "1". The new copy takes it out of its
// environment at once.
inline constexpr std::string_view kClaimHandOverVariable = "VYK_INSTANCE_HANDOVER";

class InstanceServer {
 public:
  virtual ~InstanceServer() = default;
  // Starts handing received messages to `on_message`, on a thread of the
  // server's own. Messages sent before this call wait until it.
  virtual void serve(std::function<void(std::string)> on_message) = 0;
  // Stops answering launches and gives up the address they reach, keeping
  // the claim, so a copy started with it (start_detached) takes over both.
  virtual void pause() = 0;
  // Takes the address back and answers launches again, after the copy
  // started meanwhile has ended. Success, else the reason.
  virtual Result<void> resume() = 0;
  // What a started copy inherits to hold the claim (on Linux the lock's
  // descriptor; -1 where nothing is inherited).
  virtual int inheritable_claim() const = 0;
};

struct InstanceClaim {
  enum class Outcome { claimed, running_elsewhere, failed };
  Outcome outcome = Outcome::failed;
  std::unique_ptr<InstanceServer> server;  // when claimed; holds the claim until destroyed
  std::string error;                       // why not claimed ("another copy holds it" when running elsewhere)
};

// Claims the instance named `app_id` for this user session (on Linux a lock
// file and a socket in the session's private runtime folder; on Windows a
// named mutex of the session and a named pipe only this user may open). A
// copy started with an update's claim (kClaimHandOverVariable) takes that
// claim over.
InstanceClaim claim_instance(std::string_view app_id);

inline constexpr std::chrono::milliseconds kHandOverDeadline{2000};

// Sends one message (at most kMaxHandoverBytes) to the copy that holds the
// claim and waits until it has been read, for at most `deadline` (while the
// copy is still starting to listen, connecting is retried until then). A
// copy of another user listening there gets nothing. Success, else the
// reason.
Result<void> hand_over(std::string_view app_id, std::string_view message,
                       std::chrono::milliseconds deadline = kHandOverDeadline);

}  // namespace vyk::platform
