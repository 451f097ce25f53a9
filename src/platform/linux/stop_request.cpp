/*
 * Records a SIGTERM or SIGINT instead of letting it end the process. The constructor saves the
 * previous actions and the destructor puts them back. requested() reports whether a signal
 * arrived, and end_as_asked() ends the process by that same signal under its default action.
 */
#include "platform/stop_request.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace vyk::platform {
namespace {

constexpr int kWatched[] = {SIGTERM, SIGINT};

// The signal that asked, 0 for none. Lock-free, so the handler may set it.
std::atomic<int> requested_signal{0};

// Does nothing but an atomic store, which a signal handler may do.
extern "C" void note_request(int signal) {
  requested_signal.store(signal);
}

}  // namespace

struct StopRequestWatch::Previous {
  struct sigaction actions[std::size(kWatched)]{};
};

StopRequestWatch::StopRequestWatch() : previous_(std::make_unique<Previous>()) {
  // Clears any request left over from an earlier watch.
  requested_signal.store(0);
  struct sigaction watch {};
  watch.sa_handler = &note_request;
  sigemptyset(&watch.sa_mask);
  // SA_RESTART resumes system calls interrupted by the signal instead of failing them with EINTR.
  watch.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kWatched); ++i) ::sigaction(kWatched[i], &watch, &previous_->actions[i]);
}

StopRequestWatch::~StopRequestWatch() {
  for (std::size_t i = 0; i < std::size(kWatched); ++i) ::sigaction(kWatched[i], &previous_->actions[i], nullptr);
}

bool StopRequestWatch::requested() const {
  return requested_signal.load() != 0;
}

// Restores the default action and unblocks the signal before raising it, so the parent sees the
// process ended by that signal rather than through a handled exit.
void StopRequestWatch::end_as_asked() {
  const int signal = requested_signal.load();
  std::fflush(stdout);
  std::fflush(stderr);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal, &default_action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);  // not reached: the default handling ends the process
}

}  // namespace vyk::platform
