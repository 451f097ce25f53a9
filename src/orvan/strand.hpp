// Work handed to a lane (a pool of threads that may run several tasks at
// once) that must still run one task at a time and in the order given: the
// pieces and the outcome of one HTTP exchange, the writes of session.json.
// A strand holds no thread of its own; while it has work, one task of the
// lane runs its queue. A task that throws is logged and the next one runs.
// Thread-safe; copies share one queue.
#pragma once

#include <functional>
#include <memory>

#include "util/lane.hpp"

namespace vyk::orvan {

class Strand {
 public:
  explicit Strand(Lane lane);
  void post(std::function<void()> task);

 private:
  struct Queue;
  std::shared_ptr<Queue> queue_;
};

}  // namespace vyk::orvan
