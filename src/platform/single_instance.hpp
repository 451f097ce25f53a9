// One running copy per user session. The first launch claims the instance
// and listens for hand-overs; a later launch finds the claim taken and hands
// its message (its arguments and working folder) to the running copy.
//
// `InstanceServer` is created on the main thread; its handler runs on the
// server's own thread, one message at a time, while several launches may be
// connected at once (each gets two seconds to send its message). The free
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

class InstanceServer {
 public:
  virtual ~InstanceServer() = default;
  // Starts handing received messages to `on_message`, on a thread of the
  // server's own. Messages sent before this call wait until it.
  virtual void serve(std::function<void(std::string)> on_message) = 0;
};

struct InstanceClaim {
  enum class Outcome { claimed, running_elsewhere, failed };
  Outcome outcome = Outcome::failed;
  std::unique_ptr<InstanceServer> server;  // when claimed; holds the claim until destroyed
  std::string error;                       // when failed
};

// Claims the instance named `app_id` for this user session (on Linux a lock
// file and a socket in the session's private runtime folder; on Windows a
// named mutex of the session and a named pipe only this user may open).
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
