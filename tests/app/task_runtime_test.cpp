// The runtime's end: what is still on its lanes when it goes may use the HTTP
// stack, which must then be stopped but still there.
#include "app/task_runtime.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "fake_service/fake_orvan.hpp"

namespace vyk::app {
namespace {

using namespace std::chrono_literals;

// A task left on the service lane waits for an exchange that only the
// runtime's end ends (its reply is held), then starts another one: the stack
// answers it at once as stopped, sends nothing, and that answer has run by
// the time the runtime is gone.
TEST(TaskRuntime, ATaskLeftOnTheServiceLaneFindsTheStackStoppedNotGone) {
  fake::FakeOrvan service;  // first: its destructor releases the held reply
  fake::ScriptedReply stalled;
  stalled.stall_head = true;
  service.script("GET", "/held", stalled);
  std::promise<void> held_ended;
  std::promise<orvan::HttpResponse> late;
  std::future<orvan::HttpResponse> late_outcome = late.get_future();

  // Two threads: the task waits on one while the held exchange's end runs
  // on the other.
  auto runtime = std::make_unique<TaskRuntime>(2);
  orvan::HttpStack& http = runtime->http();
  orvan::HttpRequest hold;
  hold.url = service.url() + "/held";
  hold.deadline = 10min;
  http.start(std::move(hold), [&held_ended](const orvan::HttpResponse&) { held_ended.set_value(); });
  ASSERT_TRUE(service.wait_for_requests("/held", 1, 60s));

  runtime->post_service([&, ended = held_ended.get_future().share()] {
    // The guard only guards against a hang.
    ended.wait_for(2min);
    orvan::HttpRequest request;
    request.url = service.url() + "/late";
    http.start(std::move(request), [&late](orvan::HttpResponse response) { late.set_value(std::move(response)); });
  });
  runtime.reset();

  ASSERT_EQ(late_outcome.wait_for(0s), std::future_status::ready);
  const orvan::HttpResponse response = late_outcome.get();
  EXPECT_EQ(response.outcome, orvan::HttpResponse::Outcome::not_sent);
  EXPECT_EQ(response.error, "the HTTP stack stopped");
  EXPECT_TRUE(service.requests_to("/late").empty());
}

}  // namespace
}  // namespace vyk::app
