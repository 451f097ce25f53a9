// A lane whose tasks run one after the other, in the order posted, on the
// threads of another lane (the runtime's service lane): the program's file
// writer (the daily history's rewrites, the settings' and launch at login's
// writes, the uptime tick). It holds no thread of its own: while it has
// work, one task of the backing lane runs its queue to the end. A task that
// throws is logged at ERROR and the next one runs. Thread-safe; the queue
// outlives the lane object while a run is under way.
#pragma once

#include <chrono>
#include <memory>

#include "util/lane.hpp"

namespace vyk::app {

class SerialLane {
 public:
  explicit SerialLane(Lane backing);

  void post(std::function<void()> task);
  // This lane as a Lane.
  Lane lane();
  // Waits until every task posted so far has run, for at most `limit`;
  // false when the limit came first.
  bool wait_until_idle(std::chrono::milliseconds limit);

 private:
  struct Queue;
  std::shared_ptr<Queue> queue_;
  Lane backing_;
};

}  // namespace vyk::app
