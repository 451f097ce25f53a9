// The one ordered queue of envelopes to the page. Any thread may push; the
// envelopes are handed to the page on the UI thread in the order they were
// pushed, so a command's answer never overtakes its own channel messages.
//
// The queue is handed over at most once per frame (kFrame), all its
// envelopes in one delivery: however fast messages come, the page's event
// loop gets one script per frame, and the pieces a channel joins
// (PageChannel::send_joined) make one message per frame.
#pragma once

#include <wx/timer.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/command_call.hpp"

namespace vyk::gui {

class PageQueue {
 public:
  static constexpr std::chrono::milliseconds kFrame{16};

  // `deliver` runs on the UI thread, once per hand-over, with the envelopes
  // in order.
  explicit PageQueue(std::function<void(const std::vector<std::string>&)> deliver) : deliver_(std::move(deliver)) {}

  // Thread-safe.
  void push(bridge::PageEnvelope envelope);

 private:
  void flush_when_due();  // UI thread
  void flush();           // UI thread

  std::function<void(const std::vector<std::string>&)> deliver_;
  std::mutex mutex_;
  std::deque<bridge::PageEnvelope> pending_;
  bool scheduled_ = false;
  std::chrono::steady_clock::time_point last_flush_;  // UI thread
  std::unique_ptr<wxTimer> timer_;                    // UI thread
};

}  // namespace vyk::gui
