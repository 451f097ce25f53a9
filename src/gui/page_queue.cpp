#include "gui/page_queue.hpp"

#include <wx/app.h>

namespace vyk::gui {

void PageQueue::push(std::string envelope) {
  std::lock_guard lock(mutex_);
  pending_.push_back(std::move(envelope));
  if (scheduled_) return;
  scheduled_ = true;
  wxTheApp->CallAfter([this] { flush(); });
}

void PageQueue::flush() {
  std::deque<std::string> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(pending_);
    scheduled_ = false;
  }
  for (const std::string& envelope : batch) deliver_(envelope);
}

}  // namespace vyk::gui
