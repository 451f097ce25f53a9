// A lane whose tasks run one after the other, in the order posted, on the
// threads of another lane that may run several tasks at once: the program's
// file writer on the service lane, the pieces and the outcome of one HTTP
// exchange, the writes of session.json. It holds no thread of its own: while
// it has work, one task of the backing lane runs its queue to the end. A task
// that throws is logged at ERROR under the lane's log target ("{what}
// failed: …") and the next one runs. Thread-safe; copies share one queue,
// which outlives them while a run is under way.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "util/lane.hpp"

namespace vyk {

class SerialLane {
 public:
  SerialLane(Lane backing, std::string log_target, std::string what);

  void post(std::function<void()> task);
  // This lane as a Lane (it posts to this object, which must outlive it).
  Lane lane();
  // Waits until every task posted so far has run, for at most `limit`;
  // false when the limit came first.
  bool wait_until_idle(std::chrono::milliseconds limit);

 private:
  struct Queue;
  std::shared_ptr<Queue> queue_;
};

}  // namespace vyk
