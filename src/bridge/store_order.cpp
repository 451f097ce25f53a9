/*
 * Counts pending writes in an atomic shared by every body built from the same StoreOrder, so that
 * a read can tell whether the lane still holds a write.
 */
#include "bridge/store_order.hpp"

#include <string>

namespace vyk::bridge {

StoreOrder::StoreOrder(Lane lane)
    : lane_(std::move(lane)), pending_writes_(std::make_shared<std::atomic<unsigned>>(0)) {}

AsyncBody StoreOrder::write(SyncBody body) const {
  AsyncBody on_lane = on_runner(lane_, [pending = pending_writes_, body = std::move(body)](const CommandArgs& args) {
    // The count drops only once the write's outcome is in memory.
    struct Done {
      std::atomic<unsigned>& count;
      // Release pairs with the read's acquire, so a read that sees zero also sees what the write
      // left in memory.
      ~Done() { count.fetch_sub(1, std::memory_order_release); }
    } done{*pending};
    return body(args);
  });
  return [pending = pending_writes_, on_lane = std::move(on_lane)](const CommandArgs& args, Reply reply) {
    // The count rises before the task is handed on, so a read dispatched right after already sees
    // it.
    pending->fetch_add(1, std::memory_order_relaxed);
    try {
      on_lane(args, std::move(reply));
    } catch (...) {
      pending->fetch_sub(1, std::memory_order_relaxed);  // never handed to the lane
      throw;
    }
  };
}

AsyncBody StoreOrder::read(SyncBody body) const {
  // Shared because both the inline path and the lane path call the same body.
  auto shared = std::make_shared<const SyncBody>(std::move(body));
  AsyncBody on_lane = on_runner(lane_, [shared](const CommandArgs& args) { return (*shared)(args); });
  return [pending = pending_writes_, shared, on_lane = std::move(on_lane)](const CommandArgs& args, Reply reply) {
    if (pending->load(std::memory_order_acquire) == 0) {
      reply(run_guarded(*shared, args));
      return;
    }
    on_lane(args, std::move(reply));
  };
}

}  // namespace vyk::bridge
