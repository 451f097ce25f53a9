// The serial writer runs its tasks one after another in the order they came,
// and waiting for it to be idle covers the task that is running.
#include "app/serial_worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vyk::app {
namespace {

TEST(SerialWorker, RunsInOrderAndWaitsForTheRunningTask) {
  SerialWorker worker("vyk-test-writer");
  EXPECT_TRUE(worker.wait_until_idle(std::chrono::milliseconds(0)));  // nothing posted yet

  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::vector<int> order;  // written by the worker only
  std::atomic<bool> started{false};
  worker.post([&] {
    started = true;
    released.wait();
    order.push_back(1);
  });
  worker.post([] { throw std::runtime_error("disk full"); });  // logged; the next task runs
  worker.post([&] { order.push_back(3); });

  while (!started) std::this_thread::yield();
  EXPECT_FALSE(worker.wait_until_idle(std::chrono::milliseconds(20)));  // the first task still runs
  release.set_value();
  ASSERT_TRUE(worker.wait_until_idle(std::chrono::seconds(10)));
  EXPECT_EQ(order, (std::vector<int>{1, 3}));
}

}  // namespace
}  // namespace vyk::app
