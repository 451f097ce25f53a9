// The one ordered queue of envelopes to the page. Any thread may push; the
// envelopes are handed to the page on the UI thread in the order they were
// pushed, so a command's answer never overtakes its own channel messages.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace vyk::gui {

class PageQueue {
 public:
  // `deliver` runs on the UI thread, once per envelope, in order.
  explicit PageQueue(std::function<void(const std::string&)> deliver) : deliver_(std::move(deliver)) {}

  // Thread-safe.
  void push(std::string envelope);

 private:
  void flush();  // UI thread

  std::function<void(const std::string&)> deliver_;
  std::mutex mutex_;
  std::deque<std::string> pending_;
  bool scheduled_ = false;
};

}  // namespace vyk::gui
