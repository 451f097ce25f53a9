// The file writer's lane runs its tasks one after another in the order they
// came, even on a backing lane of several threads, and waiting for it to be
// idle covers the task that is running.
#include "util/serial_lane.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <vector>

#include "app/task_runtime.hpp"

namespace vyk::app {
namespace {

TEST(SerialLane, RunsInOrderOneAtATimeAndWaitsForTheRunningTask) {
  WorkerPool pool("vyk-test", 3);
  SerialLane writer([&pool](std::function<void()> task) { pool.post(std::move(task), "test"); }, "test",
                    "background write");
  EXPECT_TRUE(writer.wait_until_idle(std::chrono::milliseconds(0)));  // nothing posted yet

  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::vector<int> order;  // written by the lane's tasks only
  std::atomic<int> running{0};
  std::atomic<int> most_at_once{0};
  const auto step = [&](int n) {
    return [&, n] {
      most_at_once = std::max(most_at_once.load(), ++running);
      order.push_back(n);
      --running;
    };
  };
  writer.post([&] {
    started.set_value();
    released.wait();
    order.push_back(1);
  });
  writer.post([] { throw std::runtime_error("disk full"); });  // logged; the next task runs
  for (int n = 2; n <= 40; ++n) writer.post(step(n));

  started.get_future().wait();
  EXPECT_FALSE(writer.wait_until_idle(std::chrono::milliseconds(0))) << "the first task still runs";
  release.set_value();
  ASSERT_TRUE(writer.wait_until_idle(std::chrono::minutes(2)));
  ASSERT_EQ(order.size(), 40u);
  for (int n = 1; n <= 40; ++n) EXPECT_EQ(order[static_cast<std::size_t>(n - 1)], n);
  EXPECT_EQ(most_at_once, 1);
}

}  // namespace
}  // namespace vyk::app
