// Orders the commands of one store (the settings with launch at login, the
// dashboard layout): writes run one after another on the store's lane, off
// the UI thread, and answer with their outcome (a failed write is rejected
// with its error); a read answers after every write sent before it, with
// what that write left. A read sent while no write is pending answers at
// once from memory; otherwise it queues on the lane behind the writes.
//
// The bodies come from the dispatcher on the UI thread; the lane runs tasks
// one after another in the order they came. Thread-safe.
#pragma once

#include <atomic>
#include <memory>

#include "bridge/dispatcher.hpp"

namespace vyk::bridge {

class StoreOrder {
 public:
  explicit StoreOrder(Lane lane);

  // A write, run on the lane.
  AsyncBody write(SyncBody body) const;
  // A read of memory: at once when no write is pending, else on the lane.
  AsyncBody read(SyncBody body) const;

 private:
  Lane lane_;
  std::shared_ptr<std::atomic<unsigned>> pending_writes_;
};

}  // namespace vyk::bridge
