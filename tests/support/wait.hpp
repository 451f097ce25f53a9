// Waiting in a test for what another thread or process makes: the condition
// is checked until it holds. The guard only stops a hang; it is never what a
// test measures, so it stands far beyond any machine's load.
#pragma once

#include <chrono>
#include <thread>

namespace vyk::testing {

// True once `holds()` is true; false when the guard passed first.
template <class Condition>
bool wait_until(Condition&& holds, std::chrono::milliseconds guard = std::chrono::minutes(2)) {
  const auto until = std::chrono::steady_clock::now() + guard;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace vyk::testing
