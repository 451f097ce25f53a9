// The web-service client's calls waited for, for the benchmarks: sign-in
// and one command's answer, each blocking until its reply has come.
#pragma once

#include <functional>
#include <future>
#include <memory>

#include "bridge/dispatcher.hpp"
#include "orvan/orvan_client.hpp"

namespace vyk::bench {

// Signs in as the demo user; false when the service refused or was not there.
inline bool sign_in(orvan::OrvanClient& client) {
  auto promise = std::make_shared<std::promise<bool>>();
  client.login("demo@vyk-zelt.example", "orvan-demo",
               [promise](auto user) { promise->set_value(user.ok() && user.value().has_value()); });
  return promise->get_future().get();
}

// The answer of a command started with `start`.
inline bridge::Answer answer_of(const std::function<void(bridge::Reply)>& start) {
  auto promise = std::make_shared<std::promise<bridge::Answer>>();
  start([promise](bridge::Answer answer) { promise->set_value(std::move(answer)); });
  return promise->get_future().get();
}

}  // namespace vyk::bench
