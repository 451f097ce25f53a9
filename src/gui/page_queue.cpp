/*
 * Batches envelopes pushed from any thread. push appends under the mutex and, unless a flush is
 * already scheduled, posts flush_when_due to the UI thread. That call flushes at once or arms a
 * one-shot timer for the rest of the frame. flush swaps out the whole deque and hands its texts to
 * deliver_ in order.
 */
#include "gui/page_queue.hpp"

#include <wx/app.h>

namespace vyk::gui {

void PageQueue::push(bridge::PageEnvelope envelope) {
  std::lock_guard lock(mutex_);
  pending_.push_back(std::move(envelope));
  // scheduled_ stays true until flush clears it, so one CallAfter serves every push made in
  // between.
  if (scheduled_) return;
  scheduled_ = true;
  wxTheApp->CallAfter([this] { flush_when_due(); });
}

void PageQueue::flush_when_due() {
  const auto due = last_flush_ + kFrame;
  const auto now = std::chrono::steady_clock::now();
  if (now >= due) {
    flush();
    return;
  }
  if (!timer_) {
    timer_ = std::make_unique<wxTimer>();
    timer_->Bind(wxEVT_TIMER, [this](wxTimerEvent&) { flush(); });
  }
  // Rounded up so the timer never fires early; 5.3 ms left means a 6 ms wait.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - now);
  timer_->StartOnce(static_cast<int>(wait.count()));
}

void PageQueue::flush() {
  std::deque<bridge::PageEnvelope> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(pending_);
    scheduled_ = false;
  }
  last_flush_ = std::chrono::steady_clock::now();
  std::vector<std::string> texts;
  texts.reserve(batch.size());
  for (auto& envelope : batch) texts.push_back(envelope.take());
  // deliver_ runs outside the lock, so pushes made meanwhile go into the next batch.
  if (!texts.empty()) deliver_(texts);
}

}  // namespace vyk::gui
